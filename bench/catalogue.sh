#!/usr/bin/env bash
# Catalogue figures against the sample site on 127.0.0.1:
#  - job 0 on a 10,000-book letter page end to end (qvx letter) beside curl
#    fetching the page plus pcre2grep matching the letter items;
#  - qvx download of a 40-page chapter beside a sequential curl loop over the
#    same picture addresses.
set -euo pipefail
build=${1:-build-release}
site="$build/demo/quillvex-demo-site"
qvx="$build/src/cli/qvx"
port=18131
root="http://127.0.0.1:$port"
work=$(mktemp -d)
"$site" --port $port --books 30000 --per-page 10000 >/dev/null 2>&1 &
site_pid=$!
trap 'kill $site_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "$root/" && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
report() { awk -v n="$1" -v v="$2" -v r="$3" -v rn="$4" -v g="$5" -v op="$6" -v u="$7" \
  'BEGIN { printf "bench: %s: %.2f %s, reference %s %.2f %s, ratio %.2f (goal %s %.2f)\n", n, v, u, rn, r, u, (r > 0 ? v / r : 0), op, g }'; }

letter_url="$root/folder/folderList2.jsp?letter=C&demo=3&page=1"
# curl asks for the content codings that our request head names, so both get the
# same (compressed) answer and both pay for inflating it.
curl_page=(curl -s -H 'Accept-Encoding: gzip, deflate' --compressed)
pattern=$'                \t(.*?)</a>\r'
books=$("$qvx" --site "$root" --folder "$work" letter C | wc -l)
matched=$("${curl_page[@]}" "$letter_url" | pcre2grep -o1 "$pattern" | wc -l)
echo "bench: (letter page: qvx read $((books - 1)) books, pcre2grep matched $matched items)"
ours=$(for _ in 1 2 3 4 5; do ms "$qvx" --site "$root" --folder "$work" letter C; done | median)
ref=$(for _ in 1 2 3 4 5; do ms bash -c "curl -s -H 'Accept-Encoding: gzip, deflate' --compressed '$letter_url' | pcre2grep -o1 \$'$pattern' >/dev/null"; done | median)
report job0_letter_page_10000_books "$ours" "$ref" curl_plus_pcre2grep 1.5 "<=" ms

chapter="$root/comic/6/1.html"  # 40 pages
pictures=$(seq 1 40 | sed "s|^|$root/pic/6/1/|; s|$|.jpg|")
for u in $pictures; do curl -s -o /dev/null "$u"; done  # the site draws each picture once
ours=$(for _ in 1 2 3; do rm -rf "$work/dl"; ms "$qvx" --site "$root" --folder "$work" download "$chapter" "$work/dl"; done | median)
ref=$(for _ in 1 2 3; do ms bash -c "for u in $(echo $pictures); do curl -s -o /dev/null \$u; done"; done | median)
report qvx_download_40_pages "$ours" "$ref" sequential_curl_loop 1.0 "<" ms
