#!/usr/bin/env bash
# Usage: demo/server.sh WEBROOT PORT STATEDIR
# Starts nginx in the foreground of a background process on 127.0.0.1:PORT serving WEBROOT;
# prints its PID. Stop it with: kill PID
set -euo pipefail
root=$(cd "$1" && pwd) port=$2 state=$3
mkdir -p "$state"
state=$(cd "$state" && pwd)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat > "$state/nginx.conf" <<CONF
$user_line
daemon off;
master_process off;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $state/body;
    proxy_temp_path $state/proxy;
    fastcgi_temp_path $state/fastcgi;
    uwsgi_temp_path $state/uwsgi;
    scgi_temp_path $state/scgi;
    sendfile on;
    types { text/plain zusf; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root $root;
    }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -c "$state/nginx.conf" -p "$state" >"$state/stdout.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then echo "$pid"; exit 0; fi
    kill -0 "$pid" 2>/dev/null || { cat "$state/error.log" "$state/stdout.log" >&2; exit 1; }
    sleep 0.05
done
echo "nginx did not start on port $port" >&2
kill "$pid" 2>/dev/null || true
exit 1
