#!/usr/bin/env bash
# The citizenship plan as whole processes, beside `mirn -V` in the same run:
# `citizenship checklist --from-find --json` over a find plan of 100 subjects
# in its full shape (about 0.45 MB) and an old plan with a status on every row,
# and one `citizenship status --set`. The project also holds a generated tree
# of 10,000 persons, which neither command may read.
# Usage: bench/citizenship.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/citizenship.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/citizenship.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
runs=${CITIZENSHIP_BENCH_RUNS:-30}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-citizenship.XXXXXX")
trap 'rm -rf "$work"' EXIT

vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$build/bench/gedcom_gen" "$work/tree.ged" 10000 >/dev/null
"$mirn" --vault-root "$vault" truth import --project bench "$work/tree.ged" >/dev/null

playbook="$vault/bench/playbook"
mkdir -p "$playbook"
/usr/bin/python3 - "$playbook/find-plan.json" <<'PY'
import json, sys
places = ["Cefalù", "Sant'Agata di Militello", "Castelnuovo di Porto", "Padula", "Bagnoli Irpino"]
def subject(i):
    place = places[i % len(places)]
    name = "Maria Rossi %d" % i
    return {
        "person": {"name": name, "surname": "Rossi", "given": "Maria", "place": place,
                   "comune_suggestion": place, "birth_year": 1850 + i % 60,
                   "birth_date": "%d-03-12" % (1850 + i % 60), "source_note": "note-%d.txt" % i,
                   "confidence": "TENTATIVE"},
        "place_soft_prior": {"query": place, "belfiore": "C421", "prov": "PA", "active": True,
                             "resolved_nome": place, "note": "Soft prior from the comuni list; frazione ≠ comune."},
        "open_urls": [{"label": "Research link %d — %s" % (k, place),
                       "url": "https://antenati.example/search?q=Rossi&place=%s&n=%d" % (place.replace(" ", "%20"), k),
                       "ladder": "stato_civile"} for k in range(6)],
        "checklist": [{"step": s, "title": "Step %d of the ladder" % s,
                       "actions": ["Search the registers of %s around %d." % (place, 1850 + i % 60)] * 2,
                       "done_when": "The act is found and saved in the vault.",
                       "failure_modes": ["No index for the year: browse the register page by page."]}
                      for s in range(1, 5)],
        "next_action": {"id": "it_birth", "title": "Order the birth act of %s" % name,
                        "why": "The comune holds the filing-grade copy.", "years_window": "1849–1851",
                        "certificate_types": ["copia integrale", "estratto"],
                        "actions": ["Write to the comune of %s by PEC." % place] * 2,
                        "open_link_labels": ["Research link 0"], "done_when": "The copy arrives.",
                        "antenati_note": "Antenati scans are research copies.", "tree_tip": "Approve only by hand.",
                        "remote_analogy": "Like ordering a certified copy from a county clerk."},
    }
subjects = [subject(i) for i in range(100)]
plan = {"schema_version": 1, "project_id": "bench", "planned": "2026-03-01", "auto_merge": False,
        "confidence": "TENTATIVE", "note": "Find plan from intake text.", "subjects": subjects,
        "next_action": subjects[-1]["next_action"], "raw_places": places, "raw_years": [1850, 1890],
        "k249_clarify": {"needed": [], "fan_out": True},
        "k226_entities": [{"canonical": s["person"]["name"], "aliases": [s["person"]["name"], "Rossi"],
                           "birth_year": s["person"]["birth_year"], "source": "intake_hint",
                           "confidence": "TENTATIVE"} for s in subjects],
        "paths": {"playbook_dir": "/v/bench/playbook"}}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write(json.dumps(plan, indent=2) + "\n")
PY

"$mirn" --vault-root "$vault" citizenship checklist --project bench --from-find 2>/dev/null
/usr/bin/python3 - "$playbook/citizenship-plan.json" <<'PY'
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    plan = json.load(f)
plan["document_status"] = {row["doc_id"]: {"status": "requested", "updated": "2026-03-01", "note": "bench"}
                           for row in plan["documents"]}
with open(path, "w", encoding="utf-8") as f:
    f.write(json.dumps(plan, indent=2) + "\n")
PY

version=("$mirn" -V)
checklist=("$mirn" --vault-root "$vault" citizenship checklist --project bench --from-find --json)
status=("$mirn" --vault-root "$vault" citizenship status --project bench --doc US_MARRIAGE --set received)
version_ms=$(median_ms "$runs" "${version[@]}")
checklist_ms=$(median_ms "$runs" "${checklist[@]}")
status_ms=$(median_ms "$runs" "${status[@]}")
checklist_kib=$(/usr/bin/time -f %M "${checklist[@]}" 2>&1 >/dev/null | tail -n 1)
status_kib=$(/usr/bin/time -f %M "${status[@]}" 2>&1 >/dev/null | tail -n 1)
entries=$("$mirn" --vault-root "$vault" citizenship status --project bench --json |
  /usr/bin/python3 -c 'import json, sys; print(len(json.load(sys.stdin)["document_status"]))')

echo "citizenship plan: find plan $(stat -c %s "$playbook/find-plan.json") bytes, ${entries} recorded statuses, median of ${runs} runs"
echo "  mirn -V:                  ${version_ms} ms"
echo "  checklist --from-find:    ${checklist_ms} ms, peak RSS ${checklist_kib} KiB (target < 50 ms, <= 65536 KiB)"
echo "  status --set:             ${status_ms} ms, peak RSS ${status_kib} KiB (target < 50 ms, <= 65536 KiB)"
