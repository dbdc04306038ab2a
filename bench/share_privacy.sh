#!/usr/bin/env bash
# The family site's privacy rules against the engine before them:
# `share build --mode public` of a generated tree of 10,000 persons (10 %
# living, 10 % with a social security number in a note), by this engine and
# by the engine of the revision before the rules, on the same tree in the
# same run: median wall time of 5 runs each, peak memory, and their ratios
# (target <= 1.3). The earlier engine is built once, with this build's type,
# from `git archive` of that revision into the build folder and kept there
# for later runs; it uses this build's copy of the tree viewer.
# Usage: bench/share_privacy.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/share_privacy.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/share_privacy.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
base_rev=${SHARE_PRIVACY_BASE:-ac9a9b2}
persons=${SHARE_PRIVACY_PERSONS:-10000}
runs=${SHARE_PRIVACY_RUNS:-5}

if ! repo=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null) || ! git -C "$repo" cat-file -e "$base_rev^{commit}" 2>/dev/null; then
  echo "  skipped: needs the git history with revision $base_rev"
  exit 0
fi
base="$build/share-privacy-base-$base_rev"
base_mirn="$base/build/bin/mirn"
if [ ! -x "$base_mirn" ]; then
  echo "  building the engine of $base_rev once, into $base"
  rm -rf "$base"
  mkdir -p "$base"
  git -C "$repo" archive "$base_rev" | tar -x -C "$base"
  # The same relative layout as this build's, so that ccache finds the objects both share.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$repo")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  cmake -S "$base" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-Release}" -DMIRN_TESTS=OFF -DMIRN_BENCH=OFF \
    -DMIRN_VIEWER=OFF -DMIRN_DESKTOP=OFF >"$base/configure.log" 2>&1
  cmake --build "$base/build" --target mirn -j "${JOBS:-$(nproc)}" >"$base/build.log" 2>&1
fi
viewer=share/mirn/packages/share/vendor/topola
if [ ! -d "$build/$viewer" ]; then
  echo "  skipped: this build has no tree viewer ($build/$viewer)"
  exit 0
fi
mkdir -p "$(dirname "$base/build/$viewer")"
ln -sfn "$build/$viewer" "$base/build/$viewer"

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-share-privacy.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/gedcom_gen" --living 10 --ssn 10 "$work/tree.ged" "$persons" >/dev/null
vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$mirn" --vault-root "$vault" truth import --project bench "$work/tree.ged" >/dev/null
bytes=$(stat -c %s "$vault/bench/gedcom/truth.ged")

echo "share build --mode public of ${persons} persons ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB tree), median of ${runs} runs"
declare -A ms rss
for who in base new; do
  engine=$mirn
  [ "$who" = base ] && engine=$base_mirn
  cmd=("$engine" --vault-root "$vault" share build --project bench --mode public)
  "${cmd[@]}" >/dev/null
  ms[$who]=$(median_ms "$runs" "${cmd[@]}")
  rss[$who]=$(/usr/bin/time -f %M "${cmd[@]}" 2>&1 >/dev/null | tail -n 1)
done
echo "  engine at ${base_rev}: ${ms[base]} ms, peak RSS ${rss[base]} KiB"
echo "  this engine:     ${ms[new]} ms = $(ratio "${ms[new]}" "${ms[base]}") x (target <= 1.3);" \
  "peak RSS ${rss[new]} KiB = $(ratio "${rss[new]}" "${rss[base]}") x (target <= 1.3)"
