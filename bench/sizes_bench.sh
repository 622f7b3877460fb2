#!/usr/bin/env bash
# Size look-ups in the background: `linkharbor-cli scan --sizes` against the same scan
# without sizes, on a generated 1,000-page site (3,140 file links) served by nginx behind
# a relay that holds every reply for 20 ms. Runs alternate (off, on, off, on, ...); every
# line of the command's output is time-stamped as it arrives. The figures, as medians:
#   - crawl: the time of the last page or link line with sizes on, over the same time
#     with sizes off (at most 1.2: the look-ups must not hold the crawl);
#   - sizes: the time of the last size line, over (size requests x 20 ms / 8), the time
#     eight requests at once would need (at most 1.3). The floor that four requests per
#     host allow on this one-host site, size requests x 20 ms / 4, is printed beside it.
# Every run must report every page and file link, and every sized run a size for each.
#
#   bench/sizes_bench.sh [--cli PATH] [--runs N] [--pages N] [--delay-ms N] [--keep]
#
# --cli defaults to build/bin/linkharbor-cli of this repository.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
cli="$repo/build/bin/linkharbor-cli"
runs=3
pages=1000
delay=20
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --delay-ms) delay=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--cli PATH] [--runs N] [--pages N] [--delay-ms N] [--keep]" >&2; exit 2 ;;
    esac
done
[ -x "$cli" ] || { echo "no linkharbor-cli at $cli (build it or pass --cli)" >&2; exit 2; }

. "$here/nginx_lib.sh"
lh_need nginx-light
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/linkharbor-sizes-bench.XXXXXX)
nginx_prefix="$work/nginx"
relay_pid=
cleanup() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
    if [ -f "$nginx_prefix/logs/nginx.pid" ]; then
        kill "$(cat "$nginx_prefix/logs/nginx.pid")" 2>/dev/null || true
    fi
    if [ "$keep" -eq 0 ]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
server_port=$(free_port)
relay_port=$(free_port)
echo "generating $pages pages ..." >&2
# The site's absolute links name the relay, so that every fetch goes through it.
python3 "$here/gen_site.py" "$work/site" --pages "$pages" --seed 1 --port "$relay_port" >/dev/null
chmod 755 "$work"
chmod -R a+rX "$work/site"

mkdir -p "$nginx_prefix/logs" "$nginx_prefix/tmp"
mime=/etc/nginx/mime.types
[ -f "$mime" ] || { printf 'types { text/html html; }\n' >"$nginx_prefix/mime.types"; mime="$nginx_prefix/mime.types"; }
sed -e "s|@PORT@|$server_port|g" -e "s|@ROOT@|$work/site|g" -e "s|@MIME@|$mime|g" "$here/nginx.conf.in" \
    >"$nginx_prefix/nginx.conf"
"$nginx_bin" -p "$nginx_prefix" -c "$nginx_prefix/nginx.conf" -e logs/error.log
python3 "$here/delay_proxy.py" "$relay_port" "$server_port" --delay-ms "$delay" --max-seconds 3600 &
relay_pid=$!
url="http://127.0.0.1:$relay_port/index.html"
for _ in $(seq 50); do
    python3 -c "import urllib.request,sys; urllib.request.urlopen(sys.argv[1], timeout=1)" "$url" 2>/dev/null && break
    sleep 0.1
done

python3 - "$work" "$runs" "$delay" "$cli" "$url" <<'PY'
import json, statistics, subprocess, sys, time
from urllib.parse import urlsplit

work, runs, delay_ms, cli, url = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
manifest = json.load(open(f"{work}/site/_manifest.json"))
want_pages = manifest["pages"]
want_files = manifest["urls_total"] - manifest["pages"]


def run(sizes):
    """One scan; seconds from the start to the last page or link line, to the last size
    line and to the end, with what was reported."""
    command = [cli, "scan", "--depth", "50", "--max-queue", "100000"] + (["--sizes"] if sizes else []) + [url]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    crawl_end = size_end = 0.0
    pages, files, links, sized, last = set(), set(), set(), {}, None
    for raw in process.stdout:
        now = time.monotonic() - start
        e = json.loads(raw)
        last = e
        kind = e["event"]
        if kind == "page":
            pages.add(urlsplit(e["url"]).path)
            crawl_end = now
        elif kind == "link":
            links.add(e["url"])
            if e["type"] not in ("htm", "mail", "call"):
                files.add(urlsplit(e["url"]).path)
            crawl_end = now
        elif kind == "size":
            sized[e["url"]] = e["size"]
            size_end = now
    process.wait()
    end = time.monotonic() - start
    html_pages = {p for p in pages if p.endswith(".html")}
    complete = (len(html_pages) == want_pages and len(files) == want_files and last is not None
                and last == {"event": "working", "working": False} and process.returncode == 0)
    if sizes:
        unknown = sum(1 for v in sized.values() if v is None)
        complete = complete and len(sized) > 0 and unknown == 0 and set(sized) <= links
    return {"crawl": crawl_end, "sizes": size_end, "end": end, "pages": len(html_pages),
            "files": len(files), "sized": len(sized), "complete": complete}


off, on = [], []
for r in range(1, runs + 1):
    for sizes, out in ((False, off), (True, on)):
        result = run(sizes)
        out.append(result)
        label = "sizes on " if sizes else "sizes off"
        print(f"run {r} {label}: last page/link {result['crawl']:.2f} s, "
              + (f"last size {result['sizes']:.2f} s ({result['sized']} sizes), " if sizes else "")
              + f"end {result['end']:.2f} s, pages {result['pages']}/{want_pages}, "
              f"file links {result['files']}/{want_files}"
              + ("" if result["complete"] else "  <-- INCOMPLETE"), flush=True)

crawl_off = statistics.median(r["crawl"] for r in off)
crawl_on = statistics.median(r["crawl"] for r in on)
last_size = statistics.median(r["sizes"] for r in on)
requests = statistics.median(r["sized"] for r in on)
bound8 = requests * delay_ms / 1000 / 8
floor4 = requests * delay_ms / 1000 / 4
print(f"last page/link: sizes off {crawl_off:.2f} s, sizes on {crawl_on:.2f} s, "
      f"ratio {crawl_on / crawl_off:.2f} (at most 1.2)")
print(f"last size: {last_size:.2f} s for {requests:.0f} size requests; "
      f"over {requests:.0f} x {delay_ms:g} ms / 8 = {bound8:.2f} s: {last_size / bound8:.2f} (at most 1.3); "
      f"over the four-per-host floor {requests:.0f} x {delay_ms:g} ms / 4 = {floor4:.2f} s: {last_size / floor4:.2f}")
sys.exit(0 if all(r["complete"] for r in off + on) else 1)
PY
