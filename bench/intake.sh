#!/usr/bin/env bash
# intake add of a 1 GiB file against the two passes done with standard tools
# (sha256sum, then cp into the same folder, then sync of the copy): median
# wall time of each, their ratio, and mirn's peak memory for a small and a
# large file (it must not grow with the size).
# Usage: bench/intake.sh <mirn> [build-dir]
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/intake.sh <mirn> [build-dir]}")
runs=${INTAKE_BENCH_RUNS:-5}
size_mib=${INTAKE_BENCH_MIB:-1024}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-intake.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_file() {  # path, MiB
  head -c "$(($2 * 1024 * 1024))" /dev/urandom >"$1"
}

now_ns() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
raw="$vault/bench/raw"
manifest="$vault/bench/intake-manifest.json"

fresh_store() { rm -f "$raw"/* "$manifest"; }

mirn_add() {  # file; prints nanoseconds
  fresh_store
  local t0 t1
  t0=$(now_ns)
  "$mirn" --vault-root "$vault" intake add --project bench "$1" >/dev/null
  t1=$(now_ns)
  echo $((t1 - t0))
}

standard_tools() {  # file; prints nanoseconds
  local copy="$work/std/copy.bin" t0 t1
  mkdir -p "$work/std"
  rm -f "$copy"
  t0=$(now_ns)
  sha256sum "$1" >/dev/null
  cp "$1" "$copy"
  sync "$copy"
  t1=$(now_ns)
  echo $((t1 - t0))
}

peak_rss_kib() {  # file
  fresh_store
  /usr/bin/time -f %M "$mirn" --vault-root "$vault" intake add --project bench "$1" 2>&1 >/dev/null | tail -n 1
}

big="$work/big.bin"
small="$work/small.bin"
make_file "$big" "$size_mib"
make_file "$small" 16

# Warm the page cache for both sides alike.
cat "$big" >/dev/null

mirn_times=()
std_times=()
for ((i = 0; i < runs; i++)); do
  mirn_times+=("$(mirn_add "$big")")
  std_times+=("$(standard_tools "$big")")
done

mirn_ms=$(printf '%s\n' "${mirn_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
std_ms=$(printf '%s\n' "${std_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
ratio=$(awk -v a="$mirn_ms" -v b="$std_ms" 'BEGIN { printf "%.3f", a / b }')
mirn_mibs=$(awk -v ms="$mirn_ms" -v mib="$size_mib" 'BEGIN { printf "%.0f", mib / (ms / 1000) }')
rss_small=$(peak_rss_kib "$small")
rss_big=$(peak_rss_kib "$big")

echo "intake add of a ${size_mib} MiB file, median of ${runs} runs"
echo "  mirn intake add:            ${mirn_ms} ms (${mirn_mibs} MiB/s)"
echo "  sha256sum + cp + sync:      ${std_ms} ms"
echo "  ratio mirn / standard:      ${ratio} (target <= 0.8)"
echo "  peak RSS, 16 MiB file:      ${rss_small} KiB"
echo "  peak RSS, ${size_mib} MiB file:    ${rss_big} KiB"
