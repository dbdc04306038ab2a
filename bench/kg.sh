#!/usr/bin/env bash
# The tree graph on the generated 100,000-person tree, on one core, beside
# its standard networkx in the same run: the graph build, the anchor scoring
# of Rossi / 1850 / Padula and the three-hop expansion with ranking in
# process; the networkx script's read, build and walk from the same anchors;
# and the whole `kg retrieve` beside `truth import` of the same tree.
# Usage: bench/kg.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/kg.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/kg.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
one=(taskset -c 0)
runs=${KG_BENCH_RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-kg.XXXXXX")
trap 'rm -rf "$work"' EXIT
# An empty comuni cache: the shipped synthetic list gives the place keys.
mkdir "$work/comuni"
export MIRN_COMUNI_CACHE="$work/comuni"

vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$build/bench/gedcom_gen" "$work/tree.ged" 100000 >/dev/null
"$mirn" --vault-root "$vault" truth import --project bench "$work/tree.ged" >/dev/null
tree="$vault/bench/gedcom/truth.ged"

value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }

engine=$("${one[@]}" "$build/bench/kg_gen" time "$tree")
read -r -a anchors <<<"$(awk '$1 == "anchors" { $1 = ""; print }' <<<"$engine")"
standard=$("${one[@]}" /usr/bin/python3 "$here/kg_networkx.py" "$tree" "${anchors[@]}")

retrieve=("${one[@]}" "$mirn" --vault-root "$vault" kg retrieve --project bench --surname Rossi --birth-year 1850
  --place Padula --hops 3 --no-write)
import=("${one[@]}" "$mirn" --vault-root "$vault" truth import --project bench "$work/tree.ged")
retrieve_ms=$(median_ms "$runs" "${retrieve[@]}")
import_ms=$(median_ms "$runs" "${import[@]}")
retrieve_kib=$(/usr/bin/time -f %M "${retrieve[@]}" 2>&1 >/dev/null | tail -n 1)
import_kib=$(/usr/bin/time -f %M "${import[@]}" 2>&1 >/dev/null | tail -n 1)

build_ms=$(value build_ms "$engine")
build_doc_ms=$(value build_doc_ms "$engine")
anchors_ms=$(value anchors_ms "$engine")
expand_ms=$(value expand_rank_ms "$engine")
nx_read=$(value read_ms "$standard")
nx_build=$(value build_ms "$standard")
nx_walk=$(value walk_ms "$standard")
nx_kib=$(value peak_kib "$standard")
nx_total=$(awk -v a="$nx_read" -v b="$nx_build" -v c="$nx_walk" 'BEGIN { printf "%.3f", a + b + c }')
reached=$(value reached "$engine")
nx_reached=$(value reached "$standard")

echo "kg on $(value nodes "$engine") persons, anchors ${anchors[*]}; engine medians of 9 rounds, processes of ${runs} runs"
echo "  graph build, parsed tree:   ${build_doc_ms} ms = $(ratio "$build_doc_ms" "$nx_build") x networkx build ${nx_build} ms (target <= 0.5)"
echo "  graph build from the text:  ${build_ms} ms, lines read in the same pass as kg retrieve does = $(ratio "$build_ms" "$(awk -v a="$nx_read" -v b="$nx_build" 'BEGIN { print a + b }')") x networkx read+build"
echo "  anchor scoring:             ${anchors_ms} ms (target <= 50)"
echo "  expansion and ranking:      ${expand_ms} ms = $(ratio "$expand_ms" "$nx_walk") x networkx walk ${nx_walk} ms (target <= 0.5)"
echo "  persons reached:            ${reached} (networkx ${nx_reached})"
if [ "$reached" != "$nx_reached" ]; then echo "  warning: the engine and networkx reached different numbers of persons"; fi
echo "  kg retrieve, whole process: ${retrieve_ms} ms = $(ratio "$retrieve_ms" "$nx_total") x networkx read+build+walk ${nx_total} ms (target <= 0.5, < 1000 ms)"
echo "  truth import, same tree:    ${import_ms} ms"
echo "  peak RSS:                   ${retrieve_kib} KiB = $(ratio "$retrieve_kib" "$import_kib") x truth import ${import_kib} KiB (target <= 2), $(ratio "$retrieve_kib" "$nx_kib") x networkx ${nx_kib} KiB (target < 1)"
