#!/usr/bin/env bash
# Real-web link check: `linkharbor-cli scan` against a reference link extractor
# (reference.py, lxml) on documentation HTML from Debian packages, made by four different
# generators and served by nginx on 127.0.0.1. Prints, per site, the pages each reached,
# the scan's requests for URLs that are not links, the same-origin links the scan did not
# report and its error count (compare.py). A measurement: it exits 0 whatever it finds.
#
#   bench/realweb/run.sh [--cli PATH] [--keep] [--modern-markup] [SITE...]
#
# SITE is one of the names below (default: all). --keep keeps the work folder (the
# reference's JSON, the scan's JSON lines, nginx's access logs) and names it, so that
# `compare.py --work DIR SITE...` can read the figures again without a new scan.
# --cli defaults to build/bin/linkharbor-cli of this repository.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli="$repo/build/bin/linkharbor-cli"
keep=0
modern=()
chosen=()
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --modern-markup) modern=(--modern-markup); shift ;;
    -*) echo "usage: $0 [--cli PATH] [--keep] [--modern-markup] [SITE...]" >&2; exit 2 ;;
    *) chosen+=("$1"); shift ;;
    esac
done
[ -x "$cli" ] || { echo "no linkharbor-cli at $cli (build it or pass --cli)" >&2; exit 2; }

# name | Debian package | folder served | starting page | what made the HTML
sites="\
python|python3-doc|/usr/share/doc/python3/html|index.html|Sphinx
sigc|libsigc++-3.0-doc|/usr/share/doc/libsigc++-3.0-doc/reference/html|index.html|Doxygen
git|git-doc|/usr/share/doc/git-doc|index.html|AsciiDoc
glib|libglib2.0-doc|/usr/share/gtk-doc/html|glib/index.html|gtk-doc (DocBook XSL)"
[ ${#chosen[@]} -eq 0 ] && chosen=($(cut -d'|' -f1 <<<"$sites"))

packages=(nginx python3-lxml curl)
for name in "${chosen[@]}"; do
    row=$(grep "^$name|" <<<"$sites") || { echo "unknown site $name" >&2; exit 2; }
    packages+=("$(cut -d'|' -f2 <<<"$row")")
done
. "$repo/bench/nginx_lib.sh"
lh_need "${packages[@]}"
# The reference needs the system's Python, the one python3-lxml belongs to.
py=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

work=$(mktemp -d /tmp/linkharbor-realweb.XXXXXX)
nginx_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    if [ "$keep" -eq 0 ]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT

# One nginx, one server (port, root, access log) per site. The access log holds every
# request with its status and agent: the record of what the scan asked for.
mkdir -p "$work/logs" "$work/tmp"
servers=""
declare -A start_url
for name in "${chosen[@]}"; do
    IFS='|' read -r _ _ root start _ <<<"$(grep "^$name|" <<<"$sites")"
    port=$(lh_free_port)
    start_url[$name]="http://127.0.0.1:$port/$start"
    servers+="
    server {
        listen 127.0.0.1:$port;
        root $root;
        access_log $work/$name.access.log realweb;
    }"
done
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid logs/nginx.pid;
error_log logs/error.log warn;
events { worker_connections 256; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    log_format realweb '\$status \$request_method \$request_uri "\$http_user_agent"';
    keepalive_requests 100000;
    client_body_temp_path tmp/body;
    proxy_temp_path tmp/proxy;
    fastcgi_temp_path tmp/fastcgi;
    uwsgi_temp_path tmp/uwsgi;
    scgi_temp_path tmp/scgi;$servers
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e logs/error.log -g 'daemon off;' &
nginx_pid=$!

# Waiting for the server goes under the reference's agent: only the scan's requests
# count in the logs.
agent=linkharbor-realweb-reference/1
for name in "${chosen[@]}"; do
    for _ in $(seq 1 100); do
        curl -s -o /dev/null -A "$agent" "${start_url[$name]}" && break
        sleep 0.1
    done
    IFS='|' read -r _ package _ _ generator <<<"$(grep "^$name|" <<<"$sites")"
    echo "$name: $package ($generator), ${start_url[$name]}" >&2
    "$py" "$here/reference.py" "${modern[@]}" --out "$work/$name.ref.json" "${start_url[$name]}"
done
"$py" "$here/compare.py" --work "$work" --cli "$cli" "${modern[@]}" "${chosen[@]}"
