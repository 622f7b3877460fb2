#!/usr/bin/env bash
# The window's scan of a big site with "Get size of links" on against the same scan with
# it off: the real main window (offscreen) scans a generated site of 10,000 pages and
# about 40,000 file links served by nginx, through build/bench/app_windowscan_bench.
# Runs alternate (off, on, off, on, ...). The figures, as medians:
#   - last page: the time the engine ends its work with sizes on, over the same time
#     with sizes off (at most 1.2: the size look-ups must never hold the crawl);
#   - last size: when the last size came in;
#   - lag: the longest time the window's event loop was held.
# Every run must list at least 30,000 rows, and every sized run a size for each.
#
#   bench/window_scan_bench.sh [--bench PATH] [--runs N] [--pages N] [--delay-ms N] [--sort-size] [--keep]
#
# --delay-ms puts the latency relay (bench/delay_proxy.py) in front of the server;
# --sort-size sorts Links Found by size first, so that every size moves a row.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench="$repo/build/bench/app_windowscan_bench"
runs=3
pages=10000
delay=0
sort_size=
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --bench) bench=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --delay-ms) delay=$2; shift 2 ;;
    --sort-size) sort_size=--sort-size; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--bench PATH] [--runs N] [--pages N] [--delay-ms N] [--sort-size] [--keep]" >&2; exit 2 ;;
    esac
done
[ -x "$bench" ] || { echo "no app_windowscan_bench at $bench (build it or pass --bench)" >&2; exit 2; }

. "$here/nginx_lib.sh"
lh_need nginx-light

work=$(mktemp -d /tmp/linkharbor-window-bench.XXXXXX)
relay_pid=
lh_nginx_pid=
cleanup() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
    [ -n "$lh_nginx_pid" ] && kill "$lh_nginx_pid" 2>/dev/null || true
    if [ "$keep" -eq 0 ]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT

server_port=$(lh_free_port)
site_port=$server_port
[ "$delay" -gt 0 ] && site_port=$(lh_free_port)
echo "generating $pages pages ..." >&2
python3 "$here/gen_site.py" "$work/site" --pages "$pages" --seed 1 --port "$site_port" >/dev/null
chmod 755 "$work"
chmod -R a+rX "$work/site"
lh_start_nginx "$work/site" "$server_port" "$work/nginx"
if [ "$delay" -gt 0 ]; then
    python3 "$here/delay_proxy.py" "$site_port" "$server_port" --delay-ms "$delay" --max-seconds 7200 &
    relay_pid=$!
fi
url="http://127.0.0.1:$site_port/index.html"
lh_wait_url "$url"

python3 - "$bench" "$url" "$runs" "$sort_size" <<'PY'
import json, statistics, subprocess, sys

bench, url, runs, sort_size = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]


def run(sizes):
    command = [bench, url] + (["--sizes"] if sizes else []) + ([sort_size] if sort_size else [])
    out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True)
    result = json.loads(out.stdout.strip().splitlines()[-1])
    result["complete"] = result["rows"] >= 30000 and (not sizes or result["sized"] == result["rows"])
    return result


off, on = [], []
for r in range(1, runs + 1):
    for sizes, out in ((False, off), (True, on)):
        result = run(sizes)
        out.append(result)
        label = "sizes on " if sizes else "sizes off"
        print(f"run {r} {label}: last page {result['last_page_ms'] / 1000:.2f} s"
              + (f", last size {result['last_size_ms'] / 1000:.2f} s" if sizes else "")
              + f", {result['rows']} rows, lag {result['worst_lag_ms']} ms"
              + ("" if result["complete"] else "  <-- INCOMPLETE"), flush=True)

page_off = statistics.median(r["last_page_ms"] for r in off) / 1000
page_on = statistics.median(r["last_page_ms"] for r in on) / 1000
last_size = statistics.median(r["last_size_ms"] for r in on) / 1000
print(f"last page: sizes off {page_off:.2f} s, sizes on {page_on:.2f} s, ratio {page_on / page_off:.2f} (at most 1.2)")
print(f"last size: {last_size:.2f} s; longest lag with sizes {max(r['worst_lag_ms'] for r in on)} ms")
sys.exit(0 if all(r["complete"] for r in off + on) else 1)
PY
