#!/usr/bin/env bash
# An installed engine, far from any checkout, finds the fixture family it
# carries beside its data and runs the demonstration with it.
#   installed_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component Unspecified >/dev/null
cmp "$(dirname "$0")/../../fixtures/rossi/family.ged" "$work/prefix/share/mirn/fixtures/rossi/family.ged"
cd "$work"
env -u MIRN_REPO_ROOT "$work/prefix/bin/mirn" --vault-root "$work/vault" wire demo --auto-approve --json >"$work/out"
grep -q '^wire demo OK project=rossi-demo cassettes=4 approved=2 audit_ok=True share=' "$work/out"
test -f "$work/vault/rossi-demo/share/golden_path_report.json"
echo "installed engine ran the demo"
