#!/usr/bin/env bash
# Memory and stop time of `linkharbor-cli scan` against a hostile local server
# (bench/hostile/flood_server.py, standard library Python only):
#   - endless: the starting page is text/html without end, written as fast as it is read;
#   - sitemaps: with --sitemap, /sitemap.xml is an index of 150 sitemaps of ~51.9 MB each
#     (made in the server's memory, 7.8 GB if all were read, nothing on disk).
# For each, the peak resident memory of the command as the kernel accounts it for the
# process (wait4's ru_maxrss; target: below 150 MB), and how long after SIGTERM and after
# SIGINT, sent in the middle of the flood, the command has ended (target: within 1 s).
# A run that grows past --ceiling MB is killed and reported as above it, so that a
# command without bounds cannot take the machine's memory.
#
#   bench/hostile/memory.sh [--cli PATH] [--only endless|sitemaps] [--ceiling MB] [--seconds S]
#
# --cli defaults to build/bin/linkharbor-cli of this repository; --seconds (default 300)
# bounds one run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli="$repo/build/bin/linkharbor-cli"
only=
ceiling=1024
seconds=300
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --ceiling) ceiling=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--only endless|sitemaps] [--ceiling MB] [--seconds S]" >&2; exit 2 ;;
    esac
done
[ -x "$cli" ] || { echo "no linkharbor-cli at $cli (build it or pass --cli)" >&2; exit 2; }
case "$only" in "" | endless | sitemaps) ;; *) echo "--only takes endless or sitemaps" >&2; exit 2 ;; esac

exec /usr/bin/python3 - "$here/flood_server.py" "$cli" "$only" "$ceiling" "$seconds" "$0" <<'PY'
import json, os, signal, socket, subprocess, sys, time, urllib.request

server_script, cli, only, ceiling_mb, limit_s, me = sys.argv[1:7]
ceiling_kb, limit_s = int(ceiling_mb) * 1024, float(limit_s)
TARGET_MB, STOP_S = 150, 1.0

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
server = subprocess.Popen([sys.executable, server_script, str(port)], stdout=subprocess.PIPE, text=True)
if not server.stdout.readline().startswith("ready"):
    sys.exit("the flood server did not start")
base = f"http://127.0.0.1:{port}"
# The scan reads no user settings of this machine: a home of its own.
home = subprocess.run(["mktemp", "-d", "/tmp/linkharbor-memory-bench.XXXXXX"], capture_output=True, text=True,
                      check=True).stdout.strip()
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
           http_proxy="", https_proxy="", HTTP_PROXY="", HTTPS_PROXY="", no_proxy="*")


def stats():
    with urllib.request.urlopen(f"{base}/_stats", timeout=5) as answer:
        return json.load(answer)


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(args, stop_signal=None, flood_key=None):
    """Runs the command; with stop_signal, sends it once the flood is under way. Returns
    (peak kB, seconds, exit status, seconds from the signal to the end, killed at the ceiling)."""
    before = stats()[flood_key] if flood_key else 0
    started = time.monotonic()
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    killed, signalled = False, None
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        now = time.monotonic()
        if rss_kb(process.pid) > ceiling_kb or now - started > limit_s:
            killed = True
            process.kill()
        elif stop_signal and signalled is None:
            # Under way: 200 MB of the flood sent, or two seconds.
            if stats()[flood_key] - before >= 200 * 1024 * 1024 or now - started >= 2:
                process.send_signal(stop_signal)
                signalled = now
        time.sleep(0.01)
    ended = time.monotonic()
    code = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss, ended - started, code, (ended - signalled) if signalled else None, killed


cases = {
    "endless": ("endless page", [cli, "scan", f"{base}/endless.html"], "endlessBytes"),
    "sitemaps": ("sitemap index of 150 x 51.9 MB", [cli, "scan", "--sitemap", f"{base}/"], "sitemapBytes"),
}
good = True
try:
    for key, (label, args, flood) in cases.items():
        if only and key != only:
            continue
        command = " ".join(args)
        before = stats()
        peak, took, code, _, killed = run(args)
        after = stats()
        sent = (after[flood] - before[flood]) / 1e6
        extra = f", {after['sitemapRequests'] - before['sitemapRequests']} sitemaps asked for" if key == "sitemaps" else ""
        if killed:
            figure = f"above {int(ceiling_mb)} MB (killed at the ceiling after {took:.1f} s)"
            ok = False
        else:
            figure = f"{peak / 1024:.1f} MB"
            ok = peak / 1024 < TARGET_MB
        good &= ok
        print(f"{label}: peak RSS {figure}, target below {TARGET_MB} MB: {'met' if ok else 'NOT MET'}; "
              f"{took:.1f} s, exit {code}, {sent:.0f} MB served{extra}; "
              f"reproduce: {me} --only {key}  (runs: {command})", flush=True)
        for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)):
            _, _, code, after_signal, killed = run(args, number, flood)
            if after_signal is None or killed:
                print(f"{name} during the {label}: the run ended before the signal or was killed "
                      f"(exit {code})", flush=True)
                good = False
                continue
            ok = after_signal <= STOP_S and code == 130
            good &= ok
            print(f"{name} during the {label}: ended {after_signal:.2f} s after the signal, exit {code}, "
                  f"target within {STOP_S:g} s with exit 130: {'met' if ok else 'NOT MET'}; "
                  f"reproduce: {me} --only {key}", flush=True)
finally:
    server.terminate()
    server.wait()
    subprocess.run(["rm", "-rf", home])
sys.exit(0 if good else 1)
PY
