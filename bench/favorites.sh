#!/usr/bin/env bash
# The check for new chapters against the sample site on 127.0.0.1: one round of
# qvx favorites check over 500 favourites with no delay between requests, its
# CPU time per favourite beside the CPU time of one qvx chapters of a book
# (and beside that less qvx's start-up).
set -euo pipefail
build=${1:-build-release}
site="$build/demo/quillvex-demo-site"
qvx="$build/src/cli/qvx"
port=18133
root="http://127.0.0.1:$port"
books=500
work=$(mktemp -d)
"$site" --port $port --books $books >/dev/null 2>&1 &
site_pid=$!
trap 'kill $site_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "$root/" && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# CPU time (user + system) of a command, in ms: the children's line of the
# subshell's "times" ("0m0.024s 0m0.014s").
cpu_ms() {
  ( "$@" >/dev/null 2>&1 || true; times ) | tail -1 |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%.3f\n", t * 1000 }'
}
report() { awk -v n="$1" -v v="$2" -v r="$3" -v rn="$4" -v g="$5" -v op="$6" -v u="$7" \
  'BEGIN { printf "bench: %s: %.3f %s, reference %s %.3f %s, ratio %.2f (goal %s %.2f)\n", n, v, u, rn, r, u, (r > 0 ? v / r : 0), op, g }'; }

printf '[set]\nFavoritesCheckDelay=0\n' > "$work/Config.ini"
{
  printf '<?xml version="1.0" encoding="utf-8"?>\r\n<Favorites>\r\n'
  for i in $(seq 1 $books); do
    printf '  <CTBookList BookName="book %d" BookAuthor="" BookUrl="%s/comic/%d/index.html"/>\r\n' "$i" "$root" "$i"
  done
  printf '</Favorites>\r\n'
} > "$work/MyFavorites.xml"

# The first round records every book's chapters; the rounds measured compare.
"$qvx" --site "$root" --folder "$work" favorites check >/dev/null
round=$(for _ in 1 2 3; do cpu_ms "$qvx" --site "$root" --folder "$work" favorites check; done | median)
per_book=$(awk -v t="$round" -v n=$books 'BEGIN { print t / n }')
book="$root/comic/250/index.html"
ref=$(for _ in 1 2 3 4 5; do cpu_ms "$qvx" --site "$root" --folder "$work" chapters "$book"; done | median)
echo "bench: (favorites check: $books favourites in $round ms of CPU per round)"
report favorites_check_cpu_per_book "$per_book" "$ref" qvx_chapters_one_book 1.0 "<=" ms
# The same without qvx's own start-up in the reference (qvx listing an empty
# folder's favourites): the book page's fetch and reading alone.
mkdir "$work/empty"
start=$(for _ in 1 2 3 4 5; do cpu_ms "$qvx" --folder "$work/empty" favorites; done | median)
fetch=$(awk -v a="$ref" -v b="$start" 'BEGIN { print (a > b ? a - b : 0) }')
report favorites_check_cpu_per_book_vs_fetch "$per_book" "$fetch" qvx_chapters_minus_startup 1.0 "<=" ms
