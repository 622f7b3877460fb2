#!/usr/bin/env bash
# Rendering benchmark: `linkharbor-cli scan --render` (one browser, two tabs by default)
# on a generated 200-page site whose links are all written by scripts, against running
# `chromium-headless-shell --dump-dom URL` once per page (a browser started per page, the
# plain way to get a page's rendered document), in the same run. Reports the pages per
# second of both and their ratio, the peak memory of the scan with its browser processes
# (the sum of their proportional set sizes, so that memory the processes share is counted
# once; the sum of their resident sizes beside it), and checks that the scan found every
# file link the scripts write. The plain --dump-dom is run as is and with a virtual time
# budget (the same documents as the scan reads); both ratios are reported.
#
#   bench/render_bench.sh [--cli PATH] [--pages N]
#
# --cli defaults to build/bin/linkharbor-cli of this repository.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
cli="$repo/build/bin/linkharbor-cli"
pages=200
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--pages N]" >&2; exit 2 ;;
    esac
done
[ -x "$cli" ] || { echo "no linkharbor-cli at $cli (build it or pass --cli)" >&2; exit 2; }
browser=/usr/lib/chromium/chromium-headless-shell
[ -x "$browser" ] || { echo "no $browser (apt install chromium-headless-shell)" >&2; exit 2; }

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The site: an index whose script lists every page from a JSON index, and pages whose
# scripts fetch their own JSON and write three file links each, 200 ms after loading.
python3 - "$work/site" "$pages" <<'PY'
import json, os, sys
root, pages = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, "data"))
script = """<script>
setTimeout(function () {
  fetch('%s').then(function (r) { return r.json(); }).then(function (links) {
    var box = document.getElementById('links');
    links.forEach(function (href) {
      var a = document.createElement('a'); a.href = href; a.textContent = href; box.appendChild(a);
    });
  });
}, 200);
</script>"""
def page(title, data):
    return ("<!DOCTYPE html><html><head><title>%s</title></head><body><h1>%s</h1>"
            "<div id=links></div>%s</body></html>") % (title, title, script % data)
with open(os.path.join(root, "index.html"), "w") as f:
    f.write(page("Index", "data/index.json"))
with open(os.path.join(root, "data", "index.json"), "w") as f:
    json.dump(["p%d.html" % i for i in range(pages)], f)
for i in range(pages):
    with open(os.path.join(root, "p%d.html" % i), "w") as f:
        f.write(page("Page %d" % i, "data/p%d.json" % i))
    with open(os.path.join(root, "data", "p%d.json" % i), "w") as f:
        json.dump(["files/p%d-%s" % (i, name) for name in ("report.pdf", "photos.zip", "talk.mp3")], f)
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/index.html" >/dev/null && break
    sleep 0.05
done
base="http://127.0.0.1:$port"

# The proportional and resident set sizes (kB) of a process and everything below it.
tree_memory() {
    local root=$1 pss=0 rss=0 pids p
    pids=$(ps -e -o pid=,ppid= | awk -v root="$root" '
        { parent[$1] = $2 } END {
            keep[root] = 1; grew = 1
            while (grew) { grew = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grew = 1 } }
            for (p in keep) print p }')
    for p in $pids; do
        if [ -r "/proc/$p/smaps_rollup" ]; then
            pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
            rss=$((rss + $(awk '/^Rss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
        fi
    done
    echo "$pss $rss"
}

# The scan, with its memory sampled every 100 ms.
home="$work/home"
mkdir -p "$home"
start=$(date +%s.%N)
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    "$cli" scan --render --depth 2 --concurrency 6 "$base/index.html" >"$work/scan.jsonl" 2>"$work/scan.err" &
scan_pid=$!
peak_pss=0
peak_rss=0
while kill -0 "$scan_pid" 2>/dev/null; do
    read -r pss rss < <(tree_memory "$scan_pid")
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    sleep 0.1
done
wait "$scan_pid" || { echo "the scan failed:" >&2; cat "$work/scan.err" >&2; exit 1; }
end=$(date +%s.%N)
scan_seconds=$(echo "$end - $start" | bc -l)
scanned=$(grep -c '"event":"page"' "$work/scan.jsonl" || true)
files=$(grep '"event":"link"' "$work/scan.jsonl" | grep -c '/files/p' || true)
expected_files=$((pages * 3))

# The baselines: a browser per page with --dump-dom, as is (it dumps the page once loaded,
# before a script's timer has run), and given the time the pages' scripts need (a virtual
# time budget: their timers run at once), so that it reads the same documents as the scan.
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
dump_all() {
    local found=0 i
    for i in $(seq 0 $((pages - 1))); do
        "$browser" "${sandbox[@]}" --headless --disable-gpu --user-data-dir="$work/dump-profile" --dump-dom \
            "$@" "$base/p$i.html" >"$work/dump.html" 2>/dev/null
        grep -q "files/p$i-report.pdf" "$work/dump.html" && found=$((found + 1))
    done
    echo "$found"
}
start=$(date +%s.%N)
plain_found=$(dump_all)
end=$(date +%s.%N)
plain_seconds=$(echo "$end - $start" | bc -l)
start=$(date +%s.%N)
dumped=$(dump_all --virtual-time-budget=2000)
end=$(date +%s.%N)
dump_seconds=$(echo "$end - $start" | bc -l)

scan_rate=$(echo "$scanned / $scan_seconds" | bc -l)
dump_rate=$(echo "$pages / $dump_seconds" | bc -l)
plain_rate=$(echo "$pages / $plain_seconds" | bc -l)
printf 'scan --render (2 tabs): %d pages in %.1f s = %.1f pages/s; %d of %d scripted file links found\n' \
    "$scanned" "$scan_seconds" "$scan_rate" "$files" "$expected_files"
printf 'dump-dom per page:       %d pages in %.1f s = %.1f pages/s; %d of %d pages had their scripted links\n' \
    "$pages" "$plain_seconds" "$plain_rate" "$plain_found" "$pages"
printf 'dump-dom, time budget:   %d pages in %.1f s = %.1f pages/s; %d of %d pages had their scripted links\n' \
    "$pages" "$dump_seconds" "$dump_rate" "$dumped" "$pages"
printf 'ratio: %.1fx to dump-dom, %.1fx to dump-dom with the time budget (goal >= 3x)\n' \
    "$(echo "$scan_rate / $plain_rate" | bc -l)" "$(echo "$scan_rate / $dump_rate" | bc -l)"
printf 'peak memory of the scan and its browser: %d MB proportional (goal < 700 MB), %d MB resident summed\n' \
    $((peak_pss / 1024)) $((peak_rss / 1024))
[ "$files" -eq "$expected_files" ] || { echo "the scan missed scripted file links" >&2; exit 1; }
