#!/usr/bin/env bash
# An engine in a build folder far from the checkout finds the data staged
# there when the folder was configured: it builds and deploys the family
# site, replays the portal cassettes and packs a sealed bundle.
#   build_folder_test.sh SOURCE_DIR BUILD_DIR
# The folder is configured for real; the engine, its modules and the viewer
# bundle are the ones BUILD_DIR compiled, so the test costs a configure, not
# a second compile of the engine.
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-build-folder.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/build

cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRN_TESTS=OFF -DMIRN_DESKTOP=OFF -DMIRN_VIEWER=OFF >"$work/configure.log"
test -f "$out/share/mirn/packages/share/templates/$(ls "$src/packages/share/templates" | head -1)"
# make demo announces how many steps the engine still needs: here all of them,
# some seventy, not the two of the build folder's own check.
steps=$("$src/scripts/count-targets" "$out" mirn)
[ "$steps" -gt 20 ] || { echo "count-targets saw $steps steps to the engine in a fresh folder" >&2; exit 1; }
mkdir -p "$out/bin" "$out/lib" "$out/share/mirn/packages/share/vendor"
cp "$build/bin/mirn" "$out/bin/"
cp -r "$build/lib/mirn" "$out/lib/"
cp -r "$build/share/mirn/packages/share/vendor/topola" "$out/share/mirn/packages/share/vendor/"

mirn=$out/bin/mirn
vault=$work/vault
cd "$work"
run() { env -u MIRN_REPO_ROOT -u MIRN_PAGES_PROJECT -u CLOUDFLARE_API_TOKEN "$mirn" --vault-root "$vault" "$@"; }

run wire demo --auto-approve >"$work/demo"
grep -q '^wire demo OK project=rossi-demo cassettes=4 approved=2 audit_ok=True share=' "$work/demo"
run share build --project rossi-demo >"$work/share"
test -f "$vault/rossi-demo/share/dist/index.html"
run share deploy --project rossi-demo --dry-run --allow-ungated >"$work/deploy"
printf 'bundle phrase\n' | MIRN_PASSPHRASE_STDIN=1 run job export --project rossi-demo --kind concierge >"$work/pack"
ls "$vault"/rossi-demo-concierge-bundle.* >/dev/null
echo "engine in an outside build folder built, deployed and packed"
