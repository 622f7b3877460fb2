# Shared by the download benchmarks: sourced, not run.
# lh_need PACKAGE...      installs what is missing (apt-get; sudo when not root)
# lh_free_port            prints a free TCP port on 127.0.0.1
# lh_start_nginx ROOT PORT WORK [EXTRA]  serves ROOT on 127.0.0.1:PORT, its files in WORK;
#                         EXTRA goes into the server block; sets lh_nginx_pid
# lh_wait_url URL         waits until URL answers
# lh_median               median of the numbers on standard input

lh_need() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "Installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -q >&2 || true
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

lh_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

lh_start_nginx() {
    local root="$1" port="$2" work="$3" extra="${4:-}"
    mkdir -p "$work/logs" "$work/tmp"
    local mime=/etc/nginx/mime.types
    [ -f "$mime" ] || { : > "$work/mime.types"; mime="$work/mime.types"; }
    cat > "$work/nginx.conf" << CONF
worker_processes 1;
pid logs/nginx.pid;
error_log logs/error.log warn;
events { worker_connections 256; }
http {
    include $mime;
    default_type application/octet-stream;
    log_format bytes '\$request_uri \$status \$body_bytes_sent';
    access_log logs/access.log bytes;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    client_body_temp_path tmp/body;
    proxy_temp_path tmp/proxy;
    fastcgi_temp_path tmp/fastcgi;
    uwsgi_temp_path tmp/uwsgi;
    scgi_temp_path tmp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $root;
        $extra
    }
}
CONF
    /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e logs/error.log -g 'daemon off;' &
    lh_nginx_pid=$!
}

lh_wait_url() {
    for _ in $(seq 1 100); do
        curl -s -o /dev/null "$1" && return 0
        sleep 0.1
    done
    echo "server did not answer at $1" >&2
    return 1
}

lh_median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
