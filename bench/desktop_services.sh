#!/usr/bin/env bash
# The desktop's own services in process against standard tools on the same
# data, in one run: the project status of a large tree and proposal queue
# against grep, and a screenshot's recognition from base64 against
# `base64 -d` with the same helper.
# Usage: bench/desktop_services.sh <mirn> <build-dir>
set -euo pipefail
build=$(realpath "${2:?usage: bench/desktop_services.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
bench="$build/bench/desktop_services"
work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-services.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Project status: 100,000 persons and 10,000 proposals, half of them pending.
project="$work/vault/bench"
mkdir -p "$project/gedcom" "$project/proposals"
"$build/bench/gedcom_gen" "$project/gedcom/truth.ged" 100000
/usr/bin/python3 - "$project/proposals" <<'PY'
import json, os, sys
for i in range(10000):
    proposal = {"proposal_id": "prop_%012x" % i, "xref": "@I%d@" % (i + 1),
                "fact": {"tag": "BIRT", "date": "1882", "place": "Padula"},
                "evidence_packet_id": "ep_person_%012x" % i,
                "status": "pending" if i % 2 == 0 else "approved", "approved_by": None}
    with open(os.path.join(sys.argv[1], proposal["proposal_id"] + ".json"), "w") as f:
        f.write(json.dumps(proposal, indent=2) + "\n")
PY
read -r ours_ms people pending < <("$bench" status "$work/vault" bench 20)
peer=(sh -c 'grep -c "^0 @[^@]*@ INDI$" "$0/gedcom/truth.ged"; grep -rlF "\"status\": \"pending\"" "$0/proposals" | wc -l' "$project")
read -r -d '' peer_people peer_pending < <("${peer[@]}"; printf '\0') || true
peer_ms=$(median_ms 20 "${peer[@]}")
echo "project status, 100,000 persons and 10,000 proposals: ${ours_ms} ms, grep ${peer_ms} ms," \
  "ratio $(ratio "$ours_ms" "$peer_ms") (target <= 2.0)"
if [ "$people" = "$peer_people" ] && [ "$pending" = "$peer_pending" ]; then
  echo "  counts agree: $people persons, $pending pending"
else
  echo "  counts DIFFER: $people/$pending against grep's $peer_people/$peer_pending"
fi

# Recognition: an 11 MiB image as base64 in lines of 76, a helper that only
# answers its line.
image="$work/shot.png"
{ printf '\x89PNG\r\n\x1a\n'; head -c $((11 * 1024 * 1024 - 8)) /dev/urandom; } > "$image"
base64 -w 76 "$image" > "$work/shot.b64"
helper="$work/helper"
printf '#!/bin/sh\necho '\''{"text":"t","provider":"fake","confidence_notes":[]}'\''\n' > "$helper"
chmod +x "$helper"
read -r ocr_ms provider < <("$bench" ocr "$work/shot.b64" "$helper" 10)
peer_ocr_ms=$(median_ms 10 sh -c 'base64 -d < "$0" > "$1"; "$2" "$1" >/dev/null; rm "$1"' \
  "$work/shot.b64" "$work/peer.png" "$helper")
text_bytes=$(stat -c %s "$work/shot.b64")
growth_kib=$("$bench" ocr-memory "$work/shot.b64" "$helper")
echo "recognition of an 11 MiB image from base64 (provider $provider): ${ocr_ms} ms, base64 -d and helper" \
  "${peer_ocr_ms} ms, ratio $(ratio "$ocr_ms" "$peer_ocr_ms") (target <= 1.0)"
echo "  memory growth ${growth_kib} KiB = $(ratio "$((growth_kib * 1024))" "$text_bytes") x the text (target <= 3)"
