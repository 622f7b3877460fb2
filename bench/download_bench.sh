#!/usr/bin/env bash
# Download throughput of `linkharbor-cli get` against `curl -o`, on one 1 GiB file served
# by a local nginx on 127.0.0.1.
# The two clients alternate, three runs each; the ratio of the median times is the
# figure (at least 1.0 to pass), with linkharbor-cli's peak memory (under 64 MiB).
#
#   bench/download_bench.sh [PATH/TO/linkharbor-cli]
#
# Environment: LH_BENCH_SIZE_MB (default 1024), LH_BENCH_RUNS (default 3),
# LH_BENCH_DIR (scratch folder; default a new folder under $TMPDIR or /tmp),
# LH_BENCH_OUT (where the clients write; default a folder in /dev/shm when it has room,
# so that the disk's write-back does not decide the figures, else the scratch folder).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cli="${1:-}"
if [ -z "$cli" ]; then
    for candidate in "$repo/build-release/bin/linkharbor-cli" "$repo/build/bin/linkharbor-cli"; do
        if [ -x "$candidate" ]; then
            cli="$candidate"
            break
        fi
    done
fi
if [ -z "$cli" ] || [ ! -x "$cli" ]; then
    echo "linkharbor-cli not found; give its path as the first argument" >&2
    exit 2
fi
size_mb="${LH_BENCH_SIZE_MB:-1024}"
runs="${LH_BENCH_RUNS:-3}"

. "$repo/bench/nginx_lib.sh"
# GNU time gives the peak resident set size of the client.
lh_need time curl bc nginx-light

work="${LH_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/lh-download-bench.XXXXXX")}"
mkdir -p "$work/site" "$work/out"
# nginx's workers may run as another user: the site must be readable to all.
chmod 755 "$work" "$work/site"
out="${LH_BENCH_OUT:-}"
shm_out=""
shm_free_kb=$(df -Pk /dev/shm 2> /dev/null | awk 'NR == 2 { print $4 }')
if [ -z "$out" ] && [ -n "$shm_free_kb" ] && [ "$shm_free_kb" -gt $((size_mb * 1024 * 3)) ]; then
    out="$(mktemp -d /dev/shm/lh-download-bench.XXXXXX)"
    shm_out="$out"
fi
out="${out:-$work/out}"
mkdir -p "$out"
server_pid=""
cleanup() {
    if [ -n "$shm_out" ]; then
        rm -rf "$shm_out"
    fi
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
    if [ -z "${LH_BENCH_DIR:-}" ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT

echo "Writing a ${size_mb} MiB file" >&2
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/site/big.bin"
chmod 644 "$work/site/big.bin"
expected_size=$(stat -c %s "$work/site/big.bin")

port=$(lh_free_port)
server_name="nginx"
lh_start_nginx "$work/site" "$port" "$work"
server_pid=$lh_nginx_pid
url="http://127.0.0.1:$port/big.bin"
for _ in $(seq 1 100); do
    curl -s -o /dev/null -r 0-0 "$url" && break
    sleep 0.1
done

now() { date +%s.%N; }

run_curl() {
    local start end
    rm -f "$out/curl.bin"
    start=$(now)
    curl -s -f -o "$out/curl.bin" "$url"
    end=$(now)
    [ "$(stat -c %s "$out/curl.bin")" = "$expected_size" ] || { echo "curl: wrong size" >&2; exit 1; }
    rm -f "$out/curl.bin"
    echo "$end - $start" | bc -l
}

run_cli() {
    local start end target="$out/127.0.0.1/big.bin"
    rm -f "$target"
    start=$(now)
    /usr/bin/time -v -o "$work/time.txt" "$cli" get --out "$out" "$url" > "$work/cli.log" 2> /dev/null
    end=$(now)
    [ "$(stat -c %s "$target")" = "$expected_size" ] || { echo "linkharbor-cli: wrong size" >&2; exit 1; }
    cmp -s "$target" "$work/site/big.bin" || { echo "linkharbor-cli: wrong bytes" >&2; exit 1; }
    rm -f "$target"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt" >> "$work/rss.txt"
    echo "$end - $start" | bc -l
}

median() { lh_median; }

: > "$work/curl.txt"
: > "$work/cli.txt"
: > "$work/rss.txt"
# A first fetch of each warms the page cache so that neither pays for the disk read.
curl -s -o /dev/null "$url"
for i in $(seq 1 "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then
        run_curl >> "$work/curl.txt"
        run_cli >> "$work/cli.txt"
    else
        run_cli >> "$work/cli.txt"
        run_curl >> "$work/curl.txt"
    fi
done

curl_median=$(median < "$work/curl.txt")
cli_median=$(median < "$work/cli.txt")
peak_kib=$(sort -n "$work/rss.txt" | tail -1)
ratio=$(echo "$curl_median / $cli_median" | bc -l)
mib=$((1024 * 1024))

printf 'server: %s, file: %d MiB, runs: %d each, alternating, written to %s\n' "$server_name" "$size_mb" "$runs" "$out"
printf 'curl -o:         %s s (median of %s)\n' "$curl_median" "$(tr '\n' ' ' < "$work/curl.txt")"
printf 'linkharbor-cli:  %s s (median of %s)\n' "$cli_median" "$(tr '\n' ' ' < "$work/cli.txt")"
printf 'curl throughput:           %.0f MiB/s\n' "$(echo "$expected_size / $curl_median / $mib" | bc -l)"
printf 'linkharbor-cli throughput: %.0f MiB/s\n' "$(echo "$expected_size / $cli_median / $mib" | bc -l)"
printf 'ratio (linkharbor-cli / curl throughput): %.3f (must be >= 1.0)\n' "$ratio"
printf 'linkharbor-cli peak memory: %.1f MiB (must be < 64)\n' "$(echo "$peak_kib / 1024" | bc -l)"

status=0
if [ "$(echo "$ratio < 1.0" | bc -l)" = 1 ]; then
    echo "FAIL: throughput ratio below 1.0"
    status=1
fi
if [ "$peak_kib" -ge $((64 * 1024)) ]; then
    echo "FAIL: peak memory 64 MiB or more"
    status=1
fi
exit $status
