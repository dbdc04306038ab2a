#!/usr/bin/env bash
# Pipeline jobs: a whole job of generated pages with sibling texts, matched
# against a generated tree, as one process on one core. Pages per second,
# peak memory at 100 and 500 pages, and the share of the run spent saving
# the ledger (its saves timed alone on the finished ledger).
set -euo pipefail
mirn=$1
build=$2
gen=$build/bench/pipeline_gen
# The vault lives on the build disk, not in memory.
work=$(mktemp -d -p "$build")
trap 'rm -rf "$work"' EXIT
one=(taskset -c 0)

"$build/bench/gedcom_gen" "$work/tree.ged" 1000 >/dev/null
mkdir "$work/pages"
"$gen" pages "$work/pages" 500

echo "pipeline run --with-match, one process on one core, tree of 1000 persons"
printf '%8s %10s %12s %10s %14s %12s\n' pages seconds pages/s peak_MiB ledger_KiB ledger_share
for count in 100 500; do
  vault=$work/vault-$count
  "$mirn" --vault-root "$vault" project new bench >/dev/null
  "$mirn" --vault-root "$vault" truth import --project bench "$work/tree.ged" >/dev/null
  args=()
  for ((n = 0; n < count; n++)); do args+=(--image "$work/pages/page$n.png"); done
  out=$( { /usr/bin/time -f '%e %M' "${one[@]}" "$mirn" --vault-root "$vault" pipeline run --project bench \
    "${args[@]}" --with-match >/dev/null; } 2>&1 | tail -1)
  seconds=${out% *}
  peak=${out#* }
  ledger=$(ls "$vault/bench/pipeline/"*.json)
  job=$(basename "$ledger" .json)
  saves=$((3 * count + 3))
  per_save=$("${one[@]}" "$gen" save "$vault" bench "$job" 50)
  printf '%8s %10s %12s %10s %14s %12s\n' "$count" "$seconds" \
    "$(awk -v n="$count" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }')" \
    "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v b="$(stat -c %s "$ledger")" 'BEGIN { printf "%.1f", b / 1024 }')" \
    "$(awk -v m="$per_save" -v n="$saves" -v s="$seconds" 'BEGIN { printf "%.1f%%", 100 * m * n / 1000 / s }')"
  rm -rf "$vault"
done
echo "(targets: at least 10 pages/s; peak under 200 MiB; peaks at 100 and 500 pages differ by the ledger's size)"
