#!/usr/bin/env bash
# The family site on a generated tree of 100,000 persons (10 % living, 10 %
# with a social security number in a note), imported through `truth import`:
# `share build` in each mode (median wall time of 5 runs, peak memory)
# against standard tools doing the least such a build must (mask the numbers
# with sed, copy the tree twice, hash it, grep both copies for the leak
# scan's patterns), the site's size and files, and the time a headless
# browser takes to draw its tree page beside that of a one-person site.
# Then the upload's checks alone: `share deploy --dry-run --no-rebuild` of
# the public site, which re-scans it, beside `grep -P -c -i` with the scan's
# rows over the same files; and `share access-status` against the loopback
# fake API listing 1,000 applications (about 1 MB), beside `mirn -V`.
# Usage: bench/share.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/share.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/share.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
persons=${SHARE_BENCH_PERSONS:-100000}
runs=${SHARE_BENCH_RUNS:-5}
status_runs=${SHARE_BENCH_STATUS_RUNS:-30}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-share.XXXXXX")
api_pid=
trap '[ -z "$api_pid" ] || kill "$api_pid" 2>/dev/null; rm -rf "$work"' EXIT

tree="$work/tree.ged"
"$build/bench/gedcom_gen" --living 10 --ssn 10 "$tree" "$persons" >/dev/null
vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$mirn" --vault-root "$vault" truth import --project bench "$tree" >/dev/null
truth="$vault/bench/gedcom/truth.ged"
bytes=$(stat -c %s "$truth")

# The leak scan's rows, one a line, for the grep baselines.
cat >"$work/rows.txt" <<'ROWS'
/Users/
/opt/
(?:research/)?digs/
research/(?:sources|acts|vault|letters|digs|reports)/
research/vault/
\bAncestryDNA\b
\bDigs?:\s
(?<![A-Za-z0-9])\d{3}[-\s./]*\d{2}[-\s./]*\d{4}(?![A-Za-z0-9])
\b[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\b
ROWS

# The baseline: the same work done by standard tools, one pass each.
cat >"$work/baseline.sh" <<'SH'
set -u
in=$1 out=$2 rows=$3
sed -E 's/(^|[^A-Za-z0-9])[0-9]{3}[-. /]*[0-9]{2}[-. /]*([0-9]{4})($|[^A-Za-z0-9])/\1XXX-XX-\2\3/g' "$in" >"$out/a.ged"
cp "$out/a.ged" "$out/b.ged"
sha256sum "$out/a.ged" >/dev/null
while IFS= read -r row; do
  grep -P -c -i "$row" "$out/a.ged" "$out/b.ged" >/dev/null || true
done <"$rows"
SH
mkdir -p "$work/baseline"
baseline_ms=$(median_ms "$runs" bash "$work/baseline.sh" "$truth" "$work/baseline" "$work/rows.txt")

echo "share build of ${persons} persons ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB tree), median of ${runs} runs"
echo "  baseline (sed mask, cp, sha256sum, grep -P rows over both copies): ${baseline_ms} ms"
for mode in family public; do
  cmd=("$mirn" --vault-root "$vault" share build --project bench --mode "$mode")
  ms=$(median_ms "$runs" "${cmd[@]}")
  rss_kib=$(/usr/bin/time -f %M "${cmd[@]}" 2>&1 >/dev/null | tail -n 1)
  echo "  ${mode}: ${ms} ms = $(ratio "$ms" "$baseline_ms") x baseline (target <= 1.0);" \
    "peak RSS ${rss_kib} KiB = $(ratio "$((rss_kib * 1024))" "$bytes") x tree (target <= 3)"
done

dist="$vault/bench/share/dist"
scrubbed=$(stat -c %s "$dist/tree/family.ged")
site=$(du -sb "$dist" | cut -f1)
files=$(find "$dist" -type f | wc -l)
largest=$(find "$dist" -type f -printf '%s %P\n' | sort -n | tail -n 1)
echo "  site (public): ${files} files, ${site} bytes = $(ratio "$site" "$((2 * scrubbed + 524288))") x (2 x scrubbed tree + 512 KiB) (target <= 1.0)"
echo "  largest file: ${largest#* } (${largest%% *} bytes)"
find "$dist" -type f -size +25M -printf '  warning: %P is %s bytes, over the hosting provider'"'"'s 25 MiB per-file limit\n'

# The re-scan before an upload, beside grep with the scan's rows over the
# files it reads.
cat >"$work/rescan.sh" <<'SH'
set -u
rows=$1 list=$2
while IFS= read -r row; do
  xargs -0 grep -P -c -i "$row" <"$list" >/dev/null || true
done <"$rows"
SH
find "$dist" -type f \( -iname '*.md' -o -iname '*.ged' -o -iname '*.htm' -o -iname '*.html' -o -iname '*.svg' \
  -o -iname '*.txt' -o -iname '*.json' \) -print0 >"$work/scanned.list"
scanned=$(xargs -0 cat <"$work/scanned.list" | wc -c)
grep_ms=$(median_ms "$runs" bash "$work/rescan.sh" "$work/rows.txt" "$work/scanned.list")
rescan_ms=$(
  export MIRN_WRANGLER=true
  median_ms "$runs" "$mirn" --vault-root "$vault" share deploy --project bench --dry-run --no-rebuild --mode public
)
echo "  re-scan (share deploy --dry-run --no-rebuild, ${scanned} bytes scanned): ${rescan_ms} ms;" \
  "grep -P -c -i rows ${grep_ms} ms; $(ratio "$rescan_ms" "$grep_ms") x grep (target <= 1.0)"

# share access-status against the fake API listing 1,000 applications, the
# site's own last, beside the engine's start.
listed=$(/usr/bin/python3 - "$work/apps.json" <<'PY'
import json, sys
def app(i, host):
    emails = [{"email": {"email": "cousin%d.%d@example.org" % (i, k)}} for k in range(13)]
    return {"id": "app%04d" % i, "name": "mirn-site-%d" % i, "type": "self_hosted", "domain": host,
            "destinations": [{"type": "public", "uri": host}], "session_duration": "24h",
            "app_launcher_visible": True, "auto_redirect_to_identity": False,
            "policies": [{"id": "pol%04d" % i, "name": "mirn-site-%d-family-emails" % i, "decision": "allow",
                          "include": emails}]}
apps = [app(i, "mirn-site-%d.pages.dev" % i) for i in range(999)] + [app(999, "mirn-bench.pages.dev")]
body = json.dumps({"success": True, "errors": [], "messages": [], "result": apps})
json.dump({"GET": {"status": 200, "body": body}}, open(sys.argv[1], "w"))
print(len(body))
PY
)
/usr/bin/python3 "$here/../packages/share/fake_cf_api.py" "$work/apps.json" "$work/api.jsonl" >"$work/api.port" &
api_pid=$!
for _ in $(seq 100); do [ -s "$work/api.port" ] && break; sleep 0.1; done
status_ms=$(
  port=$(head -n 1 "$work/api.port")
  export MIRN_CF_API_BASE="http://127.0.0.1:$port" CLOUDFLARE_ACCOUNT_ID=acct1 CLOUDFLARE_API_TOKEN=bench-token
  "$mirn" share access-status --pages-project mirn-bench | grep -q '"gated": true'
  median_ms "$status_runs" "$mirn" share access-status --pages-project mirn-bench
)
version_ms=$(median_ms "$status_runs" "$mirn" -V)
kill "$api_pid"
api_pid=
echo "  access-status over 1,000 applications (${listed} bytes listed), median of ${status_runs}: ${status_ms} ms" \
  "(target < 30); mirn -V ${version_ms} ms; $(ratio "$status_ms" "$version_ms") x mirn -V"

# The tree page in headless Chromium: the large site against a one-person one.
if command -v chromium >/dev/null 2>&1; then
  "$mirn" --vault-root "$vault" project new small >/dev/null
  printf '0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Lovelace/\n1 DEAT\n0 TRLR\n' >"$vault/small/gedcom/truth.ged"
  "$mirn" --vault-root "$vault" share build --project small >/dev/null
  "$mirn" --vault-root "$vault" share build --project bench --mode family >/dev/null
  /usr/bin/python3 "$here/share_page.py" "$vault/small/share/dist" "$dist" "$work/chromium"
fi
