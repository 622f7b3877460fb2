#!/usr/bin/env bash
# Prompt stop during a flood: `linkharbor-cli get` downloads an endless body that a local
# server sends as fast as it can, and gets SIGINT (in a second run SIGTERM) once its part
# holds 200 MB. The figure is the time from the signal to the end of the process (at
# most 1 s to pass); the part must stay behind for a resume.
#
#   bench/stop_bench.sh [PATH/TO/linkharbor-cli]
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cli="${1:-$repo/build/bin/linkharbor-cli}"
[ -x "$cli" ] || { echo "linkharbor-cli not found; give its path as the first argument" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/lh-stop-bench.XXXXXX")"
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
python3 "$repo/bench/hostile/endless_body.py" > "$work/port" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.02; done
url="http://127.0.0.1:$(head -1 "$work/port")/endless.bin"

failed=0
for signal in INT TERM; do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    part="$work/out/127.0.0.1/endless.bin.part"
    "$cli" get --out "$work/out" "$url" > "$work/$signal.out" 2> "$work/$signal.err" &
    pid=$!
    while [ "$(stat -c %s "$part" 2> /dev/null || echo 0)" -lt 200000000 ]; do sleep 0.01; done
    start=$(date +%s.%N)
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    kept=$(stat -c %s "$part" 2> /dev/null || echo 0)
    printf 'SIG%s: the process ended %s s after the signal (exit status %d), %d bytes kept in the part\n' \
        "$signal" "$took" "$status" "$kept"
    printf '  Error Log: %s\n' "$(tail -1 "$work/$signal.out")"
    if awk -v t="$took" 'BEGIN { exit !(t > 1) }'; then
        echo "FAIL: SIG$signal took more than 1 s"
        failed=1
    fi
    if [ "$kept" -lt 200000000 ]; then
        echo "FAIL: the part was not kept"
        failed=1
    fi
done
exit "$failed"
