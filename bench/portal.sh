#!/usr/bin/env bash
# Playbook and portals: the budget tracker against bare steady_clock reads;
# cassette runs of 1,000 tasks against 1,000 atomic writes of same-size
# packets, with peak memory at 100 and 1,000 tasks; `mirn playbook plan` on a
# 100,000-person tree against a five-person tree. The in-process figures run
# on one core.
# Usage: bench/portal.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/portal.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/portal.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
gen="$build/bench/portal_gen"
one_core=(taskset -c 0)

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-portal.XXXXXX")
trap 'rm -rf "$work"' EXIT

read -r charge_ns now_ns snapshot_us < <("${one_core[@]}" "$gen" budget 10000000)
echo "BudgetTracker over 10,000,000 calls"
echo "  charge_request():         ${charge_ns} ns; steady_clock::now() ${now_ns} ns; ratio $(ratio "$charge_ns" "$now_ns") (target <= 1.5)"
echo "  snapshot():               ${snapshot_us} us (target <= 2)"

# Packets of a cassette run are about 900 bytes; the baseline writes the same.
cass_ms=$("${one_core[@]}" "$gen" cassettes "$work/v1" 1000)
base_ms=$("${one_core[@]}" "$gen" writes "$work/w1" 1000 900)
echo "cassette runs of 1,000 tasks"
echo "  run_cassettes:            ${cass_ms} ms; 1,000 atomic writes ${base_ms} ms; ratio $(ratio "$cass_ms" "$base_ms") (target <= 1.5)"
adapt_ms=$("${one_core[@]}" "$gen" adapters "$work/v2" 1000)
base2_ms=$("${one_core[@]}" "$gen" writes "$work/w2" 1000 900)
echo "  1,000 adapter runs:       ${adapt_ms} ms; 1,000 atomic writes ${base2_ms} ms; ratio $(ratio "$adapt_ms" "$base2_ms") (target <= 2.0)"
rss_100=$(/usr/bin/time -f %M "$gen" cassettes "$work/v3" 100 2>&1 >/dev/null | tail -n 1)
rss_1000=$(/usr/bin/time -f %M "$gen" cassettes "$work/v4" 1000 2>&1 >/dev/null | tail -n 1)
echo "  peak RSS:                 ${rss_1000} KiB at 1,000 tasks (target < 32768), ${rss_100} KiB at 100 (difference target <= 4096)"

vault="$work/vault"
"$mirn" --vault-root "$vault" project new big >/dev/null
"$mirn" --vault-root "$vault" project new small >/dev/null
"$build/bench/gedcom_gen" "$vault/big/gedcom/truth.ged" 100000 >/dev/null
"$build/bench/gedcom_gen" "$vault/small/gedcom/truth.ged" 5 >/dev/null
big_ms=$(median_ms 15 "$mirn" --vault-root "$vault" playbook plan --project big)
small_ms=$(median_ms 15 "$mirn" --vault-root "$vault" playbook plan --project small)
echo "playbook plan"
echo "  100,000-person tree:      ${big_ms} ms; five-person tree ${small_ms} ms; ratio $(ratio "$big_ms" "$small_ms") (target <= 1.2)"
