#!/usr/bin/env bash
# Resume: a 100 MB download from a local nginx (rate-limited so that it can be stopped
# half way) is stopped with SIGINT at about half, then started again. The figure is
# what the server sent in the second run, from nginx's own log, as a share of the file
# (at most 55 % to pass); the file must come out whole.
#
#   bench/resume_bench.sh [PATH/TO/linkharbor-cli]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
. "$repo/bench/nginx_lib.sh"
cli="${1:-$repo/build/bin/linkharbor-cli}"
[ -x "$cli" ] || { echo "linkharbor-cli not found; give its path as the first argument" >&2; exit 2; }
size_mb="${LH_BENCH_SIZE_MB:-100}"
lh_need nginx-light curl bc

work="$(mktemp -d "${TMPDIR:-/tmp}/lh-resume-bench.XXXXXX")"
cleanup() {
    [ -n "${lh_nginx_pid:-}" ] && kill "$lh_nginx_pid" 2> /dev/null && wait "$lh_nginx_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/site" "$work/out"
head -c "$((size_mb * 1000 * 1000))" /dev/urandom > "$work/site/big.bin"
chmod -R a+rX "$work/site"
size=$(stat -c %s "$work/site/big.bin")
port=$(lh_free_port)
# About four seconds for the whole file.
lh_start_nginx "$work/site" "$port" "$work" "limit_rate $((size / 4));"
url="http://127.0.0.1:$port/big.bin"
lh_wait_url "http://127.0.0.1:$port/"  || true
part="$work/out/127.0.0.1/big.bin.part"

"$cli" get --out "$work/out" "$url" > "$work/first.log" 2>&1 &
pid=$!
while [ "$(stat -c %s "$part" 2> /dev/null || echo 0)" -lt $((size / 2)) ]; do sleep 0.02; done
kill -INT "$pid"
wait "$pid" || true
kept=$(stat -c %s "$part")
: > "$work/logs/access.log.mark"
lines_before=$(wc -l < "$work/logs/access.log")

"$cli" get --out "$work/out" "$url" > "$work/second.log" 2>&1
cmp -s "$work/out/127.0.0.1/big.bin" "$work/site/big.bin" || { echo "FAIL: the resumed file differs" >&2; exit 1; }
sent=$(tail -n +"$((lines_before + 1))" "$work/logs/access.log" | awk '$1 == "/big.bin" { s += $3 } END { print s + 0 }')
share=$(echo "100 * $sent / $size" | bc -l)
printf 'file: %d bytes; stopped with %d bytes in the part (%.1f %%)\n' "$size" "$kept" "$(echo "100 * $kept / $size" | bc -l)"
printf 'first run log: %s\n' "$(tail -1 "$work/first.log")"
printf 'second run: server sent %d bytes = %.1f %% of the file (must be <= 55 %%)\n' "$sent" "$share"
if [ "$(echo "$share > 55" | bc -l)" = 1 ]; then
    echo "FAIL: the second run sent more than 55 % of the file"
    exit 1
fi
