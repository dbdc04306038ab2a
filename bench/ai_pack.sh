#!/usr/bin/env bash
# `ai pack --stdout` of a project holding the generated tree of 100,000
# persons, 1,000 packets with 2,000-character transcripts holding SSNs, 500
# pending proposals, 1,000 intake items and 10 secrets, beside `truth import`
# of the same tree in the same run: median wall times, their ratio and the
# pack's peak memory against the tree's size.
# Usage: bench/ai_pack.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/ai_pack.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/ai_pack.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
persons=${AI_PACK_BENCH_PERSONS:-100000}
runs=${AI_PACK_BENCH_RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-ai-pack.XXXXXX")
trap 'rm -rf "$work"' EXIT

vault="$work/vault"
tree="$work/tree.ged"
"$build/bench/gedcom_gen" "$tree" "$persons" >/dev/null
for project in bench imports; do "$mirn" --vault-root "$vault" project new "$project" >/dev/null; done
"$mirn" --vault-root "$vault" truth import --project bench "$tree" >/dev/null
for i in $(seq 1 10); do
  MIRN_PASSPHRASE=bench "$mirn" --vault-root "$vault" vault secret add --project bench --person "@I$i@" \
    --kind ssn --value "900-00-$(printf '%04d' "$i")" >/dev/null 2>&1
done
/usr/bin/python3 - "$vault/bench" <<'PY'
import json, os, sys
project = sys.argv[1]
def write(rel, value):
    path = os.path.join(project, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(value, indent=2) + "\n")
for i in range(1000):
    words = ("Atto di nascita di Maria Rossi, SSN 900-00-%04d, comune di Napoli. " % (i % 10 + 1)) * 40
    write("inbox/evidence/ep_%04d.json" % i, {
        "packet_id": "ep_%04d" % i, "portal": "htr", "person_refs": ["@I%d@" % (i + 1)],
        "claim": {"fact": "BIRT", "date": "1901", "place": "Napoli", "transcript": words[:2000]},
        "status": "CANDIDATE", "source": {"kind": "paper", "ref": "job%d" % i}, "added_by": "bench",
        "merge": "HUMAN_GATE_REQUIRED"})
for i in range(500):
    write("proposals/prop_%04d.json" % i, {
        "proposal_id": "prop_%04d" % i, "xref": "@I%d@" % (i + 1),
        "fact": {"tag": "BIRT", "date": "1901", "place": "Napoli 900-00-0001"},
        "evidence_packet_id": "ep_%04d" % i, "status": "pending", "approved_by": None})
items = [{"sha256": "%064x" % i, "filename": "scan-%04d.png" % i, "kind": ["image", "pdf", "text"][i % 3],
          "declared_tier": "family_private", "notes": ""} for i in range(1000)]
write("intake-manifest.json", {"project_id": "bench", "items": items})
PY

pack=("$mirn" --vault-root "$vault" ai pack --project bench --stdout)
import=("$mirn" --vault-root "$vault" truth import --project imports "$tree")
"${pack[@]}" >"$work/pack.md"
if grep -q -E '900-00-[0-9]{4}' "$work/pack.md"; then echo "  warning: a full SSN is in the pack"; fi
pack_ms=$(median_ms "$runs" "${pack[@]}")
import_ms=$(median_ms "$runs" "${import[@]}")
pack_kib=$(/usr/bin/time -f %M "${pack[@]}" 2>&1 >/dev/null | tail -n 1)
bytes=$(stat -c %s "$tree")

echo "ai pack --stdout over ${persons} persons ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB), 1000 packets, 500 proposals, 1000 intake items, 10 secrets; median of ${runs} runs"
echo "  truth import of the tree:   ${import_ms} ms"
echo "  ai pack --stdout:           ${pack_ms} ms = $(ratio "$pack_ms" "$import_ms") x the import (target <= 1.0)"
echo "  peak RSS of the pack:       ${pack_kib} KiB = $(ratio "$((pack_kib * 1024))" "$bytes") x the tree's size (target <= 3)"
