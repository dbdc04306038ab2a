#!/usr/bin/env bash
# GEDCOM line model on a generated tree of 100,000 persons (about 25 MB):
# parse plus format throughput in one process and the peak memory of one
# round, and `truth import` of the tree as a whole process: median wall
# time, peak memory and its ratio to the file size.
# Usage: bench/gedcom.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/gedcom.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/gedcom.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
gen="$build/bench/gedcom_gen"
persons=${GEDCOM_BENCH_PERSONS:-100000}
runs=${GEDCOM_BENCH_RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-gedcom.XXXXXX")
trap 'rm -rf "$work"' EXIT

tree="$work/tree.ged"
"$gen" "$tree" "$persons"
bytes=$(stat -c %s "$tree")
"$gen" --time "$tree" "$runs"
# One round in a fresh process: the memory the whole tree and its text take.
tree_rss_kib=$(/usr/bin/time -f %M "$gen" --time "$tree" 1 2>&1 >/dev/null | tail -n 1)
echo "  peak RSS of one round:      ${tree_rss_kib} KiB = $(ratio "$((tree_rss_kib * 1024))" "$bytes") x file size (target <= 8)"

vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
import=("$mirn" --vault-root "$vault" truth import --project bench "$tree")
wall_ms=$(median_ms "$runs" "${import[@]}")
rss_kib=$(/usr/bin/time -f %M "${import[@]}" 2>&1 >/dev/null | tail -n 1)
# The generated tree is already in the written form, so it must come back byte for byte.
cmp -s "$tree" "$vault/bench/gedcom/truth.ged" || echo "  warning: the imported tree differs from the source"

echo "truth import of ${persons} persons ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB), median of ${runs} runs"
echo "  wall time:                  ${wall_ms} ms (target < 600)"
echo "  peak RSS:                   ${rss_kib} KiB = $(ratio "$((rss_kib * 1024))" "$bytes") x file size (target <= 8)"
