#!/usr/bin/env bash
# Cold start of the desktop window under Xvfb, beside WebKitGTK's MiniBrowser.
set -euo pipefail
build=$2
minibrowser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -1)
if [ ! -x "$build/bin/mirn-desktop" ] || [ -z "$minibrowser" ]; then
  echo "skipped: needs mirn-desktop and MiniBrowser (libwebkit2gtk-4.1-0)"
  exit 0
fi
xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$(dirname "$0")/desktop_start.py" \
  "$build/bin/mirn-desktop" "$minibrowser" 10
