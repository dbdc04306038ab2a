#!/usr/bin/env bash
# Document matcher: the token-set ratio per pair (absolute: Debian packages
# no RapidFuzz to measure against), and `pipeline match` of 20 person
# entities against the generated 100,000-person tree as a whole process:
# median wall time and peak memory against the tree file's size.
# Usage: bench/match.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/match.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/match.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
one=(taskset -c 0)
runs=${MATCH_BENCH_RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-match.XXXXXX")
trap 'rm -rf "$work"' EXIT

"${one[@]}" "$build/bench/match_gen" ratio 1000000

vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$build/bench/gedcom_gen" "$work/tree.ged" 100000 >/dev/null
"$mirn" --vault-root "$vault" truth import --project bench "$work/tree.ged" >/dev/null
bytes=$(stat -c %s "$vault/bench/gedcom/truth.ged")
sha=$(printf 'bench' | sha256sum | cut -c1-64)
mkdir -p "$vault/bench/processed/$sha"
"$build/bench/match_gen" structure "$work/tree.ged" "$vault/bench/processed/$sha/structure.json" 20
match=("${one[@]}" "$mirn" --vault-root "$vault" pipeline match --project bench --sha "$sha")
"${match[@]}"
wall_ms=$(median_ms "$runs" "${match[@]}")
rss_kib=$(/usr/bin/time -f %M "${match[@]}" 2>&1 >/dev/null | tail -n 1)
echo "pipeline match, 20 entities against 100,000 persons ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB), median of ${runs} runs"
echo "  wall time:                  ${wall_ms} ms (target <= 2000)"
echo "  peak RSS:                   ${rss_kib} KiB = $(ratio "$((rss_kib * 1024))" "$bytes") x tree file (target <= 8)"
