#!/usr/bin/env bash
# The find layer: loading a 13,656-row comuni cache against Debian python3's
# json.load of the same file, then resolve_comune per call; parse_intake_text
# throughput on 1 MB and 10 MB notes; `mirn find plan` over 1,000 notes.
# Usage: bench/find.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/find.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/find.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
gen="$build/bench/find_gen"
rounds=${FIND_BENCH_ROUNDS:-15}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-find.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/cache"
cache="$work/cache/lista-comuni-2.3.23.json"
"$gen" cache "$cache"
copies=()
for i in $(seq 1 "$rounds"); do cp "$cache" "$work/copy-$i.json"; copies+=("$work/copy-$i.json"); done
load_ms=$("$gen" load "$rounds" "${copies[@]}")
python_ms=$(/usr/bin/python3 - "$cache" "$rounds" <<'PY'
import json, sys, time
path, rounds = sys.argv[1], int(sys.argv[2])
best = float("inf")
for _ in range(rounds):
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        json.load(f)
    best = min(best, time.perf_counter() - start)
print("%.3f" % (best * 1000))
PY
)
echo "comuni cache load (13,656 rows, $(stat -c %s "$cache") bytes), best of ${rounds}"
echo "  load_comuni:              ${load_ms} ms; python3 json.load ${python_ms} ms; ratio $(ratio "$load_ms" "$python_ms") (target <= 1.0)"
resolve_us=$("$gen" resolve "$work/cache" 100000)
echo "  resolve_comune:           ${resolve_us} us per call over 100,000 calls (target <= 2)"

read -r small_ms small_rate < <("$gen" hints 1 5)
read -r large_ms large_rate < <("$gen" hints 10 3)
echo "parse_intake_text"
echo "  1 MB note:                ${small_ms} ms, ${small_rate} MB/s (target >= 5)"
echo "  10 MB note:               ${large_ms} ms, ${large_rate} MB/s; $(ratio "$large_ms" "$small_ms") x the 1 MB time (target <= 12)"

vault="$work/vault"
mkdir -p "$work/notes"
"$gen" notes "$work/notes" 1000
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$mirn" --vault-root "$vault" intake add --project bench "$work"/notes/*.txt >/dev/null
plan=("$mirn" --vault-root "$vault" find plan --project bench)
plan_ms=$(MIRN_COMUNI_CACHE="$work/cache" median_ms 5 "${plan[@]}")
rss_kib=$(MIRN_COMUNI_CACHE="$work/cache" /usr/bin/time -f %M "${plan[@]}" 2>&1 >/dev/null | tail -n 1)
subjects=$("$mirn" --vault-root "$vault" find plan --project bench 2>&1 >/dev/null | head -n 1)
echo "find plan over 1,000 notes (${subjects})"
echo "  wall time:                ${plan_ms} ms (target < 2000)"
echo "  peak RSS:                 ${rss_kib} KiB (target < 200 MB)"
