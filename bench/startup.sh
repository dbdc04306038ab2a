#!/usr/bin/env bash
# Start-up cost of the engine, and audit-chain verification throughput.
set -euo pipefail
mirn=$1
build=$2
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

true_ms=$(median_ms 201 /bin/true)
v_ms=$(median_ms 201 "$mirn" -V)
printf 'mirn -V: median %s ms (/bin/true %s ms, ratio %s; target <= 5 ms)\n' "$v_ms" "$true_ms" "$(ratio "$v_ms" "$true_ms")"

# 1,000 projects, written directly in the engine's layout to keep set-up quick.
"$mirn" --vault-root "$work/v" project new p0000 >/dev/null
for i in $(seq -w 1 999); do
  cp -r "$work/v/p0000" "$work/v/p0$i"
  sed -i "s/\"p0000\"/\"p0$i\"/" "$work/v/p0$i/vault.json"
done
list_ms=$(median_ms 51 "$mirn" --vault-root "$work/v" project list)
printf 'project list (1,000 projects): median %s ms (ratio to /bin/true %s; target <= 25 ms)\n' \
  "$list_ms" "$(ratio "$list_ms" "$true_ms")"

# A 100,000-event chained log, made by the benchmark's own generator.
"$build/bench/audit_gen" "$work/v/p0000/audit/audit.log.jsonl" 100000
verify_ms=$(median_ms 5 "$mirn" --vault-root "$work/v" audit verify --project p0000)
"$mirn" --vault-root "$work/v" audit verify --project p0000
awk -v ms="$verify_ms" 'BEGIN { printf "audit verify (100,000 events): median %.1f ms, %.0f events/s (target >= 200,000)\n", ms, 100000 / (ms / 1000) }'
