#!/usr/bin/env bash
# Crawl benchmark: `linkharbor-cli scan` against wget2 on a generated 10,000-page site
# served by nginx on 127.0.0.1, and against the fetch floor: `curl -Z --parallel-max 6`
# fetching the same page URLs to /dev/null (what the network part of any crawler with six
# connections costs at least). Runs alternate (scan, wget2, floor, scan, ...); the script
# reports the medians of the wall time, the ratios, the peak memories, and checks against
# the site's _manifest.json that every scan reported every page and file link.
#
#   bench/crawl_bench.sh [--cli PATH] [--runs N] [--pages N] [--relay MS] [--keep]
#
# --relay MS puts bench/delay_proxy.py between every client and nginx, holding each
# answer MS milliseconds (a distant server); the script then also reports the ideal time
# of six connections, pages x MS / 6, and the scan's ratio to it.
#
# The figures of the crawl at scale: bench/crawl_bench.sh --pages 100000 --runs 2
# Behind a 20 ms relay:               bench/crawl_bench.sh --pages 1000 --relay 20
#
# --cli defaults to build/bin/linkharbor-cli of this repository.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
cli="$repo/build/bin/linkharbor-cli"
runs=3
pages=10000
keep=0
relay=0
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --relay) relay=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--runs N] [--pages N] [--relay MS] [--keep]" >&2; exit 2 ;;
    esac
done
[ -x "$cli" ] || { echo "no linkharbor-cli at $cli (build it or pass --cli)" >&2; exit 2; }

# The peers and the measuring tool, installed when missing.
need=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || need+=(nginx)
command -v wget2 >/dev/null 2>&1 || need+=(wget2)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "installing: ${need[*]}" >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need[@]}" >&2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/linkharbor-crawl-bench.XXXXXX)
nginx_prefix="$work/nginx"
cleanup() {
    if [ -f "$nginx_prefix/logs/nginx.pid" ]; then
        kill "$(cat "$nginx_prefix/logs/nginx.pid")" 2>/dev/null || true
    fi
    if [ "$keep" -eq 0 ]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
# Clients talk to the relay when there is one: its port is the one in the pages' links.
client_port=$port
[ "$relay" -gt 0 ] && client_port=$(free_port)
echo "generating $pages pages ..." >&2
python3 "$here/gen_site.py" "$work/site" --pages "$pages" --seed 1 --port "$client_port" >/dev/null
# nginx's workers run as another user when it is started as root.
chmod 755 "$work"
chmod -R a+rX "$work/site"

mkdir -p "$nginx_prefix/logs" "$nginx_prefix/tmp"
mime=/etc/nginx/mime.types
[ -f "$mime" ] || { printf 'types { text/html html; }\n' >"$nginx_prefix/mime.types"; mime="$nginx_prefix/mime.types"; }
sed -e "s|@PORT@|$port|g" -e "s|@ROOT@|$work/site|g" -e "s|@MIME@|$mime|g" "$here/nginx.conf.in" \
    >"$nginx_prefix/nginx.conf"
"$nginx_bin" -p "$nginx_prefix" -c "$nginx_prefix/nginx.conf" -e logs/error.log
if [ "$relay" -gt 0 ]; then
    python3 "$here/delay_proxy.py" "$client_port" "$port" --delay-ms "$relay" --max-seconds 3600 &
    relay_pid=$!
    trap 'kill $relay_pid 2>/dev/null || true; cleanup' EXIT
fi
url="http://127.0.0.1:$client_port/index.html"
for _ in $(seq 50); do
    python3 -c "import urllib.request,sys; urllib.request.urlopen(sys.argv[1], timeout=1)" "$url" 2>/dev/null && break
    sleep 0.1
done

# One measured run: wall seconds and peak resident memory (KB) into $work/<name>.time.
measure() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/$name.time" "$@"
}

scan_times=()
scan_mem=()
wget_times=()
wget_mem=()
floor_times=()
# The floor's list: every page of the site, each to /dev/null.
(cd "$work/site" && find . -name '*.html' | sed 's|^\./||' | sort) |
    awk -v base="http://127.0.0.1:$client_port/" '{ print "url = \"" base $0 "\""; print "output = /dev/null" }' \
        >"$work/floor.curlrc"
for r in $(seq "$runs"); do
    echo "run $r: scan" >&2
    measure "scan$r" "$cli" scan --depth 50 --max-queue 100000 "$url" >"$work/scan$r.jsonl"
    read -r t m <"$work/scan$r.time"
    scan_times+=("$t")
    scan_mem+=("$m")
    echo "run $r: wget2" >&2
    rm -rf "$work/wget"
    mkdir -p "$work/wget"
    (cd "$work/wget" && measure "wget$r" wget2 -r -l 50 --max-threads=6 --no-robots --delete-after -q "$url") || true
    read -r t m <"$work/wget$r.time"
    wget_times+=("$t")
    wget_mem+=("$m")
    echo "run $r: fetch floor" >&2
    measure "floor$r" curl -s --no-progress-meter -Z --parallel-max 6 -K "$work/floor.curlrc" 2>/dev/null || true
    read -r t m <"$work/floor$r.time"
    floor_times+=("$t")
done

python3 - "$work" "$runs" "${scan_times[*]}" "${scan_mem[*]}" "${wget_times[*]}" "${wget_mem[*]}" \
    "${floor_times[*]}" "$relay" <<'PY'
import json, statistics, sys
from urllib.parse import urlsplit

work, runs = sys.argv[1], int(sys.argv[2])
scan_t, scan_m, wget_t, wget_m, floor_t = ([float(x) for x in a.split()] for a in sys.argv[3:8])
manifest = json.load(open(f"{work}/site/_manifest.json"))
want_pages = manifest["pages"]
want_files = manifest["urls_total"] - manifest["pages"]

ok = True
for r in range(1, runs + 1):
    pages, files, working_false = set(), set(), False
    for line in open(f"{work}/scan{r}.jsonl", encoding="utf-8"):
        e = json.loads(line)
        if e["event"] == "page":
            pages.add(urlsplit(e["url"]).path)
        elif e["event"] == "link" and e["type"] not in ("htm", "mail", "call"):
            files.add(urlsplit(e["url"]).path)
        elif e["event"] == "working" and not e["working"]:
            working_false = True
    html_pages = {p for p in pages if p.endswith(".html")}
    good = len(html_pages) == want_pages and len(files) == want_files and working_false
    ok = ok and good
    print(f"scan run {r}: pages {len(html_pages)}/{want_pages}, file links {len(files)}/{want_files}"
          f"{'' if good else '  <-- INCOMPLETE'}")

ms, mw = statistics.median(scan_t), statistics.median(wget_t)
print(f"linkharbor-cli scan: median {ms:.2f} s (runs {', '.join(f'{t:.2f}' for t in scan_t)}), "
      f"peak memory {max(scan_m) / 1024:.1f} MB")
print(f"wget2:               median {mw:.2f} s (runs {', '.join(f'{t:.2f}' for t in wget_t)}), "
      f"peak memory {max(wget_m) / 1024:.1f} MB")
mf = statistics.median(floor_t)
print(f"fetch floor (curl):  median {mf:.2f} s (runs {', '.join(f'{t:.2f}' for t in floor_t)})")
print(f"ratio scan/wget2: time {ms / mw:.2f}, peak memory {max(scan_m) / max(wget_m):.2f}")
print(f"ratio scan/floor: time {ms / mf:.2f}")
relay = float(sys.argv[8])
if relay > 0:
    ideal = want_pages * relay / 1000 / 6
    print(f"ideal behind the {relay:.0f} ms relay: {ideal:.2f} s (pages x delay / 6); ratio scan/ideal {ms / ideal:.2f}")
sys.exit(0 if ok else 1)
PY
