#!/usr/bin/env bash
# The two commands that hand work to outside programs, in their offline
# modes, as whole processes beside `mirn -V`: `tint annotate --mode mock
# --json` on a 50,000-character text (the desktop's limit) and `archive
# capture` in mock mode (two synced files).
# Usage: bench/outside.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/outside.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-outside.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$mirn" --vault-root "$work/vault" project new bench >/dev/null

# No commas: the command line is a field of hyperfine's CSV.
text=$(python3 -c 'import sys; unit = "Nato a Milano il 3 marzo 1890 figlio di Marco Rossi. "; print((unit * 1000)[:50000])')
version=$(median_ms 30 taskset -c 0 "$mirn" -V)
annotate=$(median_ms 30 taskset -c 0 env -u MIRN_TINT_HOME "$mirn" tint annotate --mode mock --json "$text")
capture=$(median_ms 30 taskset -c 0 "$mirn" --vault-root "$work/vault" archive capture --project bench \
  --url https://www.familysearch.org/ark:/61903/3:1:bench)
echo "mirn -V:                          ${version} ms"
echo "tint annotate, 50,000 characters: ${annotate} ms, $(ratio "$annotate" "$version") x mirn -V (target <= 2)"
echo "archive capture, mock:            ${capture} ms, +$(awk -v a="$capture" -v b="$version" 'BEGIN { printf "%.2f", a - b }') ms over mirn -V (target <= 15)"
