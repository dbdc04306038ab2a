#!/usr/bin/env bash
# Builds the recognition helper (Release) and places it where the desktop
# looks for its sidecar: apps/desktop/shell/binaries/, under its plain name
# and with this machine's target triple.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps"

case $(uname -m) in
  x86_64) triple=x86_64-unknown-linux-gnu ;;
  aarch64 | arm64) triple=aarch64-unknown-linux-gnu ;;
  *) echo "build.sh: no target triple for processor $(uname -m)" >&2; exit 1 ;;
esac

build=$root/build-vision-ocr
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DMIRN_TESTS=OFF >/dev/null
cmake --build "$build" --target mirn-vision-ocr -j "${JOBS:-4}"

binaries=$root/apps/desktop/shell/binaries
mkdir -p "$binaries"
for name in mirn-vision-ocr "mirn-vision-ocr-$triple"; do
  install -m 0755 "$build/bin/mirn-vision-ocr" "$binaries/$name"
  echo "$binaries/$name"
done
