#!/usr/bin/env bash
# Download figures against the sample site on 127.0.0.1, a 40-page chapter:
#  - qvx download --cbz (part, retries, the CBZ written and renamed) beside
#    qvx download into a folder of loose pictures;
#    (the CBZ with its default 3 connections, and with 4, the folder download's
#    thread count);
#  - the same beside a parallel curl loop (3 at a time, as many as the CBZ run
#    uses) over the chapter's picture addresses, one curl started per picture.
set -euo pipefail
build=${1:-build-release}
site="$build/demo/quillvex-demo-site"
qvx="$build/src/cli/qvx"
port=18132
root="http://127.0.0.1:$port"
work=$(mktemp -d)
"$site" --port $port --latency 5 >/dev/null 2>&1 &
site_pid=$!
trap 'kill $site_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "$root/" && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
report() { awk -v n="$1" -v v="$2" -v r="$3" -v rn="$4" -v g="$5" -v op="$6" -v u="$7" \
  'BEGIN { printf "bench: %s: %.2f %s, reference %s %.2f %s, ratio %.2f (goal %s %.2f)\n", n, v, u, rn, r, u, (r > 0 ? v / r : 0), op, g }'; }

chapter="$root/comic/6/1.html"  # 40 pages
pictures=$(seq 1 40 | sed "s|^|$root/pic/6/1/|; s|$|.jpg|")
for u in $pictures; do curl -s -o /dev/null "$u"; done  # the site draws each picture once
cbz() { rm -f "$work/c.cbz"; ms "$qvx" --site "$root" --folder "$work" download --cbz "$chapter" "$work/c.cbz"; }
folder() { rm -rf "$work/dl"; ms "$qvx" --site "$root" --folder "$work" download "$chapter" "$work/dl"; }
curls() { rm -rf "$work/curl"; mkdir "$work/curl"; ms bash -c "cd '$work/curl' && echo '$(echo $pictures)' | tr ' ' '\n' | xargs -P 3 -n 1 curl -s -O"; }
ours=$(for _ in 1 2 3 4 5; do cbz; done | median)
ref=$(for _ in 1 2 3 4 5; do folder; done | median)
report qvx_download_cbz_40_pages "$ours" "$ref" qvx_download_to_folder 1.1 "<=" ms
printf '[set]\r\nDownloadConnections=4\r\n' >"$work/Config.ini"
four=$(for _ in 1 2 3 4 5; do cbz; done | median)
rm "$work/Config.ini"
report qvx_download_cbz_40_pages_4_connections "$four" "$ref" qvx_download_to_folder 1.1 "<=" ms
ref=$(for _ in 1 2 3 4 5; do curls; done | median)
report qvx_download_cbz_40_pages "$ours" "$ref" parallel_curl_loop_3 0.5 "<=" ms
