#!/usr/bin/env bash
# The Documents screen's paste parser in Chromium: 1,000 generated pastes,
# one 1 MiB paste and a 64 KiB line of "Aaa, bbb ccc, ", beside the engine's
# own paste command once it has one.
set -euo pipefail
mirn=$1
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../apps/desktop"
if [ ! -d "$ui/node_modules/playwright-core" ] || [ ! -x /usr/bin/chromium ]; then
  echo "skipped: needs the interface's packages and chromium"
  exit 0
fi
"$here/../scripts/ui-node" node "$here/desktop_paste.mjs" "$mirn"
