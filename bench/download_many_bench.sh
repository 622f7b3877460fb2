#!/usr/bin/env bash
# Many small files: `linkharbor-cli get --list` against `wget2 -i LIST`, 1,000 files of
# 50 KB from a local nginx, once with one download at a time and once with four. The
# two clients alternate, three runs each; the figure is the ratio of the median times
# (linkharbor-cli / wget2, at most 1.0 to pass). With four at a time the list names its
# files by two host names (127.0.0.1 and 127.0.0.2, one nginx listening on both), since
# linkharbor-cli keeps to two downloads per host; both clients get the same list.
#
#   bench/download_many_bench.sh [PATH/TO/linkharbor-cli]
#
# Environment: LH_BENCH_FILES (default 1000), LH_BENCH_RUNS (default 3).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
. "$repo/bench/nginx_lib.sh"
cli="${1:-$repo/build/bin/linkharbor-cli}"
[ -x "$cli" ] || { echo "linkharbor-cli not found; give its path as the first argument" >&2; exit 2; }
files="${LH_BENCH_FILES:-1000}"
runs="${LH_BENCH_RUNS:-3}"
lh_need nginx-light wget2 curl bc time

work="$(mktemp -d "${TMPDIR:-/tmp}/lh-many-bench.XXXXXX")"
out="$(mktemp -d /dev/shm/lh-many-bench.XXXXXX 2> /dev/null || mktemp -d "$work/out.XXXXXX")"
cleanup() {
    [ -n "${lh_nginx_pid:-}" ] && kill "$lh_nginx_pid" 2> /dev/null && wait "$lh_nginx_pid" 2> /dev/null
    rm -rf "$work" "$out"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/site/files"
head -c 51200 /dev/urandom > "$work/one.bin"
for i in $(seq 1 "$files"); do cp "$work/one.bin" "$work/site/files/f$i.bin"; done
chmod -R a+rX "$work/site"
port=$(lh_free_port)
lh_start_nginx "$work/site" "$port" "$work" "listen 127.0.0.2:$port;"
for i in $(seq 1 "$files"); do echo "http://127.0.0.1:$port/files/f$i.bin"; done > "$work/list1.txt"
for i in $(seq 1 "$files"); do echo "http://127.0.0.$((i % 2 + 1)):$port/files/f$i.bin"; done > "$work/list2.txt"
lh_wait_url "http://127.0.0.1:$port/files/f1.bin"
lh_wait_url "http://127.0.0.2:$port/files/f1.bin"

now() { date +%s.%N; }
timed() { local s e; s=$(now); "$@" > /dev/null 2>&1; e=$(now); echo "$e - $s" | bc -l; }
check() { [ "$(find "$1" -type f -name 'f*.bin' | wc -l)" = "$files" ] || { echo "$2: missing files" >&2; exit 1; }; }

run_cli() {
    rm -rf "$out/cli" && mkdir -p "$out/cli"
    timed "$cli" get --parallel "$1" --out "$out/cli" --list "$work/list$2.txt"
    check "$out/cli" linkharbor-cli
}
run_wget2() {
    rm -rf "$out/wget2" && mkdir -p "$out/wget2"
    timed wget2 -q --no-robots -x -P "$out/wget2" --max-threads="$1" -i "$work/list$2.txt"
    check "$out/wget2" wget2
}

status=0
for threads in 1 4; do
    hosts=$((threads > 2 ? 2 : 1))
    : > "$work/cli.txt"
    : > "$work/wget2.txt"
    for i in $(seq 1 "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then
            run_cli "$threads" "$hosts" >> "$work/cli.txt"
            run_wget2 "$threads" "$hosts" >> "$work/wget2.txt"
        else
            run_wget2 "$threads" "$hosts" >> "$work/wget2.txt"
            run_cli "$threads" "$hosts" >> "$work/cli.txt"
        fi
    done
    cli_median=$(lh_median < "$work/cli.txt")
    wget_median=$(lh_median < "$work/wget2.txt")
    ratio=$(echo "$cli_median / $wget_median" | bc -l)
    printf '%d files of 50 KB on %d host name(s), %d at a time, %d runs each, alternating\n' "$files" "$hosts" "$threads" "$runs"
    printf '  linkharbor-cli get --parallel %d: %.3f s (median of %s)\n' "$threads" "$cli_median" "$(tr '\n' ' ' < "$work/cli.txt")"
    printf '  wget2 --max-threads=%d:           %.3f s (median of %s)\n' "$threads" "$wget_median" "$(tr '\n' ' ' < "$work/wget2.txt")"
    printf '  ratio (linkharbor-cli / wget2 time): %.3f (must be <= 1.0)\n' "$ratio"
    if [ "$(echo "$ratio > 1.0" | bc -l)" = 1 ]; then
        echo "FAIL: slower than wget2 with $threads at a time"
        status=1
    fi
done
exit $status
