#!/usr/bin/env bash
# The offline document tools: the paste parser in process (typical pastes,
# one 1 MiB paste, hostile shapes at 64 KiB and 1 MiB, peak memory), on one
# core; `mirn extract paste --json` on a 3 KB paste against `mirn -V`; and
# validate_cf on 1,000,000 codes against python3-stdnum's is_valid.
# Usage: bench/extract.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/extract.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/extract.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
gen=(taskset -c 0 "$build/bench/extract_gen")

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-extract.XXXXXX")
trap 'rm -rf "$work"' EXIT

read -r rate kb < <("${gen[@]}" typical 1000)
echo "parse_website_paste, one core"
echo "  1,000 typical pastes (${kb} KB):  ${rate} KB/s (target >= 1000)"
echo "  one 1 MiB paste:                 $("${gen[@]}" one) ms (target <= 500)"
worst_ratio=0
worst_ms=0
peak_kib=0
for shape in $("${gen[@]}" shapes); do
  small=$("${gen[@]}" shape "$shape" 65536)
  large=$("${gen[@]}" shape "$shape" 1048576)
  kib=$(/usr/bin/time -f %M "${gen[@]}" shape "$shape" 1048576 2>&1 >/dev/null | tail -n 1)
  r=$(ratio "$large" "$small")
  printf '  %-20s 64 KiB %8s ms, 1 MiB %8s ms, ratio %6s, peak %s KiB\n' "$shape" "$small" "$large" "$r" "$kib"
  worst_ratio=$(awk -v a="$worst_ratio" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
  worst_ms=$(awk -v a="$worst_ms" -v b="$large" 'BEGIN { print (b > a) ? b : a }')
  ((kib > peak_kib)) && peak_kib=$kib
done
echo "  hostile shapes: slowest ${worst_ms} ms at 1 MiB (target <= 2000), largest ratio ${worst_ratio} (target <= 24)"
echo "  peak memory: $((peak_kib / 1024)) MiB (target <= 48)"

"${gen[@]}" paste 3072 "$work/paste.txt"
# Side by side in one hyperfine run, without a shell: the paste is one
# argument, single-quoted for hyperfine's own word splitting.
paste_text=$(cat "$work/paste.txt")
quoted="'${paste_text//\'/\'\\\'\'}'"
hyperfine -N --style none --warmup 5 --runs 201 --export-json "$work/startup.json" \
  "$mirn extract paste --json $quoted" "$mirn -V" >/dev/null 2>&1
read -r paste_ms v_ms < <(/usr/bin/python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%.3f %.3f" % (r[0]["median"] * 1000, r[1]["median"] * 1000))' "$work/startup.json")
echo "mirn extract paste --json, $(stat -c %s "$work/paste.txt") bytes"
echo "  median ${paste_ms} ms; mirn -V ${v_ms} ms; $(awk -v a="$paste_ms" -v b="$v_ms" 'BEGIN { printf "%.2f", a - b }') ms more (target <= 10)"

"${gen[@]}" codes 1000000 "$work/codes.txt"
read -r ours valid < <("${gen[@]}" validate "$work/codes.txt")
stdnum=$(taskset -c 0 /usr/bin/python3 - "$work/codes.txt" <<'PY'
import sys, time
from stdnum.it.codicefiscale import is_valid
codes = open(sys.argv[1]).read().split("\n")[:-1]
start = time.perf_counter()
for code in codes:
    is_valid(code)
print("%.0f" % (len(codes) / (time.perf_counter() - start)))
PY
)
echo "validate_cf, 1,000,000 codes (${valid} valid), one core"
echo "  ${ours} codes/s; python3-stdnum is_valid ${stdnum} codes/s; ratio $(ratio "$ours" "$stdnum") (targets >= 20, >= 2,000,000 codes/s)"
