#!/usr/bin/env bash
# The desktop's engine bridge: overhead per request and memory for a large reply.
set -euo pipefail
mirn=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench="$build/bench/desktop_bridge"
"$bench" "$mirn" "$build/bin/mirn-desktop-headless" "$work"

# A fake engine printing 64 MiB of JSON: records with long texts, as reads carry.
/usr/bin/python3 - "$work/out.json" <<'PY'
import json, sys
record = {"source_sha256": "a" * 64, "transcript_excerpt": "Atto di nascita " * 60, "ocr_weak": False}
with open(sys.argv[1], "w") as f:
    f.write("[")
    size, first = 0, True
    line = json.dumps(record)
    while size < 64 * 1024 * 1024 - len(line) - 2:
        if not first:
            f.write(",")
        f.write(line)
        size += len(line) + 1
        first = False
    f.write("]\n")
PY
printf '#!/bin/sh\nexec cat %q\n' "$work/out.json" > "$work/fake-mirn"
chmod +x "$work/fake-mirn"
out_bytes=$(stat -c %s "$work/out.json")
read -r one_kb _ < <("$bench" memory "$mirn" "$work/fake-mirn" 1)
read -r ten_kb _ < <("$bench" memory "$mirn" "$work/fake-mirn" 10)
awk -v one="$one_kb" -v ten="$ten_kb" -v out="$out_bytes" 'BEGIN {
  printf "64 MiB engine output: peak %.1f MiB, %.2f times the output (target < 6)\n", one / 1024, one * 1024 / out
  printf "ten in a row: peak %.1f MiB, %.2f times one run (target <= 1.10)\n", ten / 1024, ten / one
}'
