# Shared by the benchmark scripts: a private nginx on 127.0.0.1, timing and medians.
#   source bench/lib.sh; bench_start_nginx WWWROOT   (sets bench_port, bench_work)
#
# Times come from the shell's own clock ($EPOCHREALTIME, read without starting a process),
# so that nothing but the measured process lies between the two readings. Every wait polls
# with a sleep, so that a probe does not take a core from what it measures.

# $EPOCHREALTIME is written with the locale's decimal point.
export LC_ALL=C

bench_work="$(mktemp -d "${TMPDIR:-/tmp}/zr-bench-XXXXXX")"
chmod 755 "$bench_work"  # nginx workers may run as another user
bench_nginx_pid=""
bench_cleanup() {
    if [[ -n "$bench_nginx_pid" ]]; then
        kill "$bench_nginx_pid" 2>/dev/null || true
        wait "$bench_nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$bench_work"
}
trap bench_cleanup EXIT

# bench_sign MANIFEST: signs a served manifest with the demo key, which the default build
# trusts, as the demo server does (writes MANIFEST.minisig).
bench_sign() {
    minisign -S -s "$(dirname "${BASH_SOURCE[0]}")/../demo/demo-key-NOT-SECRET.sec" -m "$1" \
        -t "benchmark release" >/dev/null
}

bench_start_nginx() {
    local root=$1
    bench_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
    mkdir -p "$bench_work/nginx/tmp"
    cat >"$bench_work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $bench_work/nginx/nginx.pid;
error_log $bench_work/nginx/error.log;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 100000;
    client_body_temp_path $bench_work/nginx/tmp/body;
    proxy_temp_path $bench_work/nginx/tmp/proxy;
    fastcgi_temp_path $bench_work/nginx/tmp/fastcgi;
    uwsgi_temp_path $bench_work/nginx/tmp/uwsgi;
    scgi_temp_path $bench_work/nginx/tmp/scgi;
    default_type application/octet-stream;
    server { listen 127.0.0.1:$bench_port; root $root; }
}
CONF
    /usr/sbin/nginx -c "$bench_work/nginx/nginx.conf" -p "$bench_work/nginx" -g 'daemon off;' &
    bench_nginx_pid=$!
    for _ in $(seq 200); do
        curl -s -o /dev/null "http://127.0.0.1:$bench_port/" && return 0
        sleep 0.025
    done
    echo "nginx did not start" >&2
    cat "$bench_work/nginx/error.log" >&2
    return 1
}

# Wall time of a whole process in seconds (µs clock); its output goes to /dev/null.
bench_time() {
    local start end
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$bench_work/stderr" || true
    end=$EPOCHREALTIME
    bench_elapsed "$start" "$end"
}

# Seconds between two $EPOCHREALTIME readings.
bench_elapsed() {
    awk -v s="$1" -v e="$2" 'BEGIN { printf "%.5f\n", e - s }'
}

bench_median() {
    sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'
}

bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}
