#!/usr/bin/env bash
# The engine at a million records: `intake add` of one file to a manifest of
# 1,000,000 items and `intake list` of it, and `truth review` over 1,000,000
# proposals (and over half of them, to show that its memory does not grow
# with the count). Wall time and peak memory of one run each, against the
# targets. The proposals take about 4 GiB of disk while the script runs.
# Usage: bench/scale.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/scale.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/scale.sh <mirn> <build-dir>}")
items=${SCALE_BENCH_ITEMS:-1000000}
proposals=${SCALE_BENCH_PROPOSALS:-1000000}
gen=$build/bench/scale_gen

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
vault="$work/vault"

# time_peak CMD...: "<seconds> <peak KiB>" of one run, its output dropped.
time_peak() {
  local report
  report=$(mktemp)
  /usr/bin/time -o "$report" -f '%e %M' "$@" >/dev/null
  cat "$report"
  rm -f "$report"
}

"$mirn" --vault-root "$vault" project new bench >/dev/null
manifest="$vault/bench/intake-manifest.json"
"$gen" manifest "$manifest" "$items"
manifest_kib=$(($(stat -c %s "$manifest") / 1024))
echo "note" >"$work/note.txt"
cat "$manifest" >/dev/null

read -r add_s add_kib < <(time_peak "$mirn" --vault-root "$vault" intake add --project bench "$work/note.txt")
read -r list_s list_kib < <(time_peak "$mirn" --vault-root "$vault" intake list --project bench)
echo "intake manifest of ${items} items (${manifest_kib} KiB)"
echo "  intake add of one file:  ${add_s} s (target <= 3 s), peak ${add_kib} KiB =" \
  "$(awk -v a="$add_kib" -v b="$manifest_kib" 'BEGIN { printf "%.2f", a / b }')x the manifest (target <= 3x)"
echo "  intake list:             ${list_s} s, peak ${list_kib} KiB =" \
  "$(awk -v a="$list_kib" -v b="$manifest_kib" 'BEGIN { printf "%.2f", a / b }')x the manifest (streamed)"
rm -rf "$vault/bench/raw" "$manifest"

# truth review --all over the proposals there are: "<seconds> <peak KiB>".
review() { time_peak "$mirn" --vault-root "$vault" truth review --project bench --all; }
# Half the proposals, then all of them: both hold more names than the
# listing keeps at once, so that their peaks show whether memory follows the count.
half=$((proposals / 2))
"$gen" proposals "$vault/bench/proposals" "$half"
read -r half_s half_kib < <(review)
"$gen" proposals "$vault/bench/proposals" "$((proposals - half))" "$half"
read -r all_s all_kib < <(review)
echo "truth review --all"
echo "  ${half} proposals:  ${half_s} s, peak ${half_kib} KiB"
echo "  ${proposals} proposals: ${all_s} s (target <= 20 s), peak ${all_kib} KiB" \
  "(target: independent of the count; $(awk -v a="$all_kib" -v b="$half_kib" 'BEGIN { printf "%.2f", a / b }')x the half)"
