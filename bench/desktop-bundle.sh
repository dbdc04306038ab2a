#!/usr/bin/env bash
# Size of every embedded file of the interface, raw and gzip -9, beside a bare
# React 19 page built with the same configuration.
set -euo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../apps/desktop"
dist="$build/apps/desktop/ui/dist"
if [ ! -f "$dist/index.html" ]; then
  echo "skipped: the interface is not built (MIRN_DESKTOP=OFF)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bare page: the same Vite configuration and packages, one heading.
mkdir -p "$work/bare"
ln -s "$ui/node_modules" "$work/bare/node_modules"
cat >"$work/bare/index.html" <<'HTML'
<!doctype html><html lang="en"><head><meta charset="UTF-8" /><title>Bare</title></head>
<body><div id="root"></div><script type="module" src="/main.tsx"></script></body></html>
HTML
cat >"$work/bare/main.tsx" <<'TSX'
import { createRoot } from "react-dom/client";
createRoot(document.getElementById("root")!).render(<h1>Mirn</h1>);
TSX
(cd "$ui" && MIRN_UI_OUT_DIR="$work/bare-dist" "$here/../scripts/ui-node" node node_modules/vite/bin/vite.js build \
  "$work/bare" --config "$ui/vite.config.ts" --logLevel error)

sizes() { # DIR: "raw gzip" of all its files
  find "$1" -type f | while read -r f; do printf '%s %s\n' "$(stat -c %s "$f")" "$(gzip -9c "$f" | wc -c)"; done |
    awk '{ r += $1; g += $2 } END { print r, g }'
}
echo "embedded files (raw, gzip -9):"
(cd "$dist" && find . -type f | sort | while read -r f; do
  printf '  %-40s %8d %8d\n' "${f#./}" "$(stat -c %s "$f")" "$(gzip -9c "$f" | wc -c)"
done)
read -r raw gz < <(sizes "$dist")
read -r bare_raw bare_gz < <(sizes "$work/bare-dist")
awk -v r="$raw" -v g="$gz" -v br="$bare_raw" -v bg="$bare_gz" 'BEGIN {
  printf "bundle: %.1f kB raw, %.1f kB gzip; bare React page %.1f kB, %.1f kB gzip; ratio %.2f raw, %.2f gzip\n", r / 1000, g / 1000, br / 1000, bg / 1000, r / br, g / bg
  printf "  over the bare page: %+.1f KiB raw (target <= 320), %+.1f KiB gzip (target <= 90)\n", (r - br) / 1024, (g - bg) / 1024
}'
maps=$(find "$dist" -name '*.map' | wc -l)
dev=$(grep -l 'react-dom.development\|react.development' -r "$dist" | wc -l || true)
echo "  source maps: $maps, development React: $dev (both must be 0)"
