#!/usr/bin/env bash
# The golden path and the operator loop as whole processes, absolute figures
# (no other program does this work): `wire demo --auto-approve --reset` with
# its Argon2id derivation and peak memory, `job run` on the demo project and
# `job export --kind ai`.
# Usage: bench/golden.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/golden.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
runs=${GOLDEN_BENCH_RUNS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-golden.XXXXXX")
trap 'rm -rf "$work"' EXIT
vault="$work/vault"
unset MIRN_REPO_ROOT TRANSKRIBUS_API_KEY MIRN_FS_LIVE MIRN_ANTENATI_LIVE_STUB

# The first run makes the project that every timed run replaces.
"$mirn" --vault-root "$vault" wire demo --auto-approve >/dev/null
demo=("$mirn" --vault-root "$vault" wire demo --auto-approve --reset)
demo_ms=$(median_ms "$runs" "${demo[@]}")
demo_kib=$(/usr/bin/time -f %M "${demo[@]}" 2>&1 >/dev/null | tail -n 1)

# Each job run adds one packet per portal run: the inbox that the later runs
# list grows by five packets a run.
job=("$mirn" --vault-root "$vault" job run --project rossi-demo)
job_ms=$(median_ms "$runs" "${job[@]}")
ai=("$mirn" --vault-root "$vault" job export --project rossi-demo --kind ai)
if "${ai[@]}" >/dev/null 2>&1; then
  ai_line="$(median_ms "$runs" "${ai[@]}") ms"
else
  ai_line="not measured: $("${ai[@]}" 2>&1 >/dev/null | head -n 1 || true)"
fi

echo "golden path: the Rossi fixtures in a fresh project, median of ${runs} runs"
echo "  wire demo --auto-approve --reset: ${demo_ms} ms, peak RSS ${demo_kib} KiB (target < 2000 ms, < 163840 KiB)"
echo "  job run:                          ${job_ms} ms (target < 300 ms)"
echo "  job export --kind ai:             ${ai_line} (target < 100 ms)"
