#!/usr/bin/env bash
# qvx get of a 100 MB file as a whole process, beside curl -s URL > /dev/null on
# the same address; nginx serves it with sendfile on a free port of 127.0.0.1, with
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
"$nginx_bin" -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" &
nginx_pid=$!
url="http://127.0.0.1:$port/big.bin"
for _ in $(seq 200); do curl -sf -o /dev/null "$url" && break; sleep 0.05; done

# Both must fetch the whole file before anything is timed.
if ! "$qvx" --folder "$work/qvx" get "$url" 2>"$work/qvx.err" | cmp -s - "$work/big.bin"; then
  echo "bench: http_nginx: qvx get did not fetch the file whole: $(cat "$work/qvx.err")" >&2
  exit 1
fi

# Wall and processor time (user + system) of each run from the kernel's own
# accounting of the child, both writing to /dev/null through their standard
# output, runs interleaved so that both meet the same state of the machine,
# medians of 9. The peak resident size comes from /usr/bin/time: a child's peak
# counts the memory of the process it was started from, and time is small.
python3 - "$qvx" "$work/qvx" "$url" "$work/peak" <<'PY'
import os, statistics, subprocess, sys, time

qvx, folder, url, peak_file = sys.argv[1:5]

def run(argv):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=null, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: http_nginx: {argv[0]} failed")
    return wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000

def peak_mib(argv):
    with open(os.devnull, "wb") as null:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, stdout=null,
                       stderr=subprocess.DEVNULL, check=True)
    with open(peak_file) as f:
        return int(f.read().split()[-1]) / 1024

ours_cmd = [qvx, "--folder", folder, "get", url]
curl_cmd = ["curl", "-s", url]
ours, ref = [], []
for _ in range(9):
    ours.append(run(ours_cmd))
    ref.append(run(curl_cmd))
ours_peak = max(peak_mib(ours_cmd) for _ in range(3))
curl_peak = max(peak_mib(curl_cmd) for _ in range(3))

def report(name, value, unit, ref_name, ref_value, goal):
    print(f"bench: {name}: {value:.2f} {unit}, reference {ref_name} {ref_value:.2f} {unit}, "
          f"ratio {value / ref_value if ref_value > 0 else 0:.2f} (goal <= {goal:.2f})", flush=True)

def median(rows, i):
    return statistics.median(r[i] for r in rows)

report("qvx_get_100MB_nginx_wall", median(ours, 0), "ms", "curl_to_dev_null", median(ref, 0), 1.05)
report("qvx_get_100MB_nginx_cpu", median(ours, 1), "ms", "curl_to_dev_null", median(ref, 1), 1.2)
report("qvx_get_100MB_nginx_peak", ours_peak, "MiB", "peak_limit", 16.0, 1.0)
report("curl_to_dev_null_100MB_nginx_peak", curl_peak, "MiB", "peak_limit", 16.0, 1.0)
PY
