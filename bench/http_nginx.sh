#!/usr/bin/env bash
# qvx get of a 100 MB file as a whole process, beside curl -s -o /dev/null on the
# same address; nginx serves it with sendfile on a free port of 127.0.0.1, with
# its own configuration and temporary folders.
set -euo pipefail
build=${1:-build-release}
qvx="$build/src/cli/qvx"
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
chmod 755 "$work"  # nginx's worker runs as an unprivileged user when started as root
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((100 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
mkdir -p "$work/tmp" "$work/logs" "$work/qvx"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work;
    types { application/octet-stream bin; }
  }
}
CONF
"$nginx_bin" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
url="http://127.0.0.1:$port/big.bin"
for _ in $(seq 200); do curl -sf -o /dev/null "$url" && break; sleep 0.05; done

# Both must fetch the whole file before anything is timed.
if ! "$qvx" --folder "$work/qvx" get "$url" 2>"$work/qvx.err" | cmp -s - "$work/big.bin"; then
  echo "bench: http_nginx: qvx get did not fetch the file whole: $(cat "$work/qvx.err")" >&2
  exit 1
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
us() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000 )); }
report() { awk -v n="$1" -v v="$2" -v r="$3" -v rn="$4" -v g="$5" -v op="$6" -v u="$7" \
  'BEGIN { printf "bench: %s: %.2f %s, reference %s %.2f %s, ratio %.2f (goal %s %.2f)\n", n, v, u, rn, r, u, (r > 0 ? v / r : 0), op, g }'; }

# Interleaved runs, so that both meet the same state of the machine.
ours=() ref=()
for _ in $(seq 9); do
  ours+=("$(us "$qvx" --folder "$work/qvx" get "$url")")
  ref+=("$(us curl -s -o /dev/null "$url")")
done
o=$(printf '%s\n' "${ours[@]}" | median)
r=$(printf '%s\n' "${ref[@]}" | median)
report qvx_get_100MB_nginx "$(awk -v x="$o" 'BEGIN{print x/1000}')" "$(awk -v x="$r" 'BEGIN{print x/1000}')" \
  curl_to_dev_null 1.1 "<=" ms
