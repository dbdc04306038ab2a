#!/usr/bin/env bash
# Find, Tree and the page's heap in Chromium on the test bridge and the real
# engine: Find's links for a plan of 200 subjects × 40 links, switching the
# subject, "Build & open tree" on a 10,000-person tree beside the engine's
# build and a first request of the preview, and the heap after 200 screen
# switches, 20 link rebuilds and 20 checklist builds.
set -euo pipefail
mirn=$(realpath "$1")
build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../apps/desktop"
if [ ! -d "$ui/node_modules/playwright-core" ] || [ ! -x /usr/bin/chromium ] || [ ! -x "$build/bin/mirn-desktop-testbridge" ]; then
  echo "skipped: needs the interface's packages, chromium and mirn-desktop-testbridge"
  exit 0
fi
"$here/../scripts/ui-node" node "$here/desktop_screens.mjs" "$build/bin/mirn-desktop-testbridge" "$mirn" "$build/bench/gedcom_gen"
