#!/usr/bin/env bash
# make demo and make check from a fresh clone of this checkout, pinned to two
# cores, against their targets: 5 minutes for the demonstration, 40 for the
# whole check. The clone has an empty compiler cache; the packages are taken
# as installed.
#   bench/build.sh [ignored...]   BENCH_CORES=0,1 by default
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here/.." rev-parse --show-toplevel)
shared=$(cd "$root/../shared" 2>/dev/null && pwd || true)
cores=${BENCH_CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-build-bench.XXXXXX")
# The clones go at the end; their logs stay, for a stage that failed.
logs=$(mktemp -d "${TMPDIR:-/tmp}/mirn-build-bench-logs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The external suites lie beside each clone, as they do beside this checkout.
[ -n "$shared" ] && ln -s "$shared" "$work/shared"

# timed NAME: make NAME in a clone of its own with an empty compiler cache.
timed() {
  local name=$1 start status
  git clone -q "$root" "$work/$name"
  start=$(date +%s)
  (cd "$work/$name" && CCACHE_DIR="$work/ccache-$name" taskset -c "$cores" make "$name" >"$logs/$name.log" 2>&1) &&
    status=0 || status=$?
  echo $(($(date +%s) - start)) "$status"
}

report() {
  local name=$1 seconds=$2 status=$3 target_min=$4
  local verdict="within"
  ((seconds > target_min * 60)) && verdict="OVER"
  ((status != 0)) && verdict="FAILED (exit $status; log tail below)"
  printf 'build %-5s on cores %s: %d min %02d s, %.2fx the %d-minute target, %s\n' "$name" "$cores" \
    $((seconds / 60)) $((seconds % 60)) "$(echo "$seconds / ($target_min * 60)" | bc -l)" "$target_min" "$verdict"
  ((status == 0)) || tail -20 "$logs/$name.log"
}

read -r demo_s demo_rc < <(timed demo)
report demo "$demo_s" "$demo_rc" 5
read -r check_s check_rc < <(timed check)
report check "$check_s" "$check_rc" 40
grep '^check: ' "$logs/check.log" || true
echo "logs: $logs"
