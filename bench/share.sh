#!/usr/bin/env bash
# The family site on a generated tree of 100,000 persons (10 % living, 10 %
# with a social security number in a note), imported through `truth import`:
# `share build` in each mode (median wall time of 5 runs, peak memory)
# against standard tools doing the least such a build must (mask the numbers
# with sed, copy the tree twice, hash it, grep both copies for the leak
# scan's patterns), the site's size and files, and the time a headless
# browser takes to draw its tree page beside that of a one-person site.
# Usage: bench/share.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/share.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/share.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
persons=${SHARE_BENCH_PERSONS:-100000}
runs=${SHARE_BENCH_RUNS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-share.XXXXXX")
trap 'rm -rf "$work"' EXIT

tree="$work/tree.ged"
"$build/bench/gedcom_gen" --living 10 --ssn 10 "$tree" "$persons" >/dev/null
vault="$work/vault"
"$mirn" --vault-root "$vault" project new bench >/dev/null
"$mirn" --vault-root "$vault" truth import --project bench "$tree" >/dev/null
truth="$vault/bench/gedcom/truth.ged"
bytes=$(stat -c %s "$truth")

# The baseline: the same work done by standard tools, one pass each.
cat >"$work/baseline.sh" <<'SH'
set -u
in=$1 out=$2
sed -E 's/(^|[^A-Za-z0-9])[0-9]{3}[-. /]*[0-9]{2}[-. /]*([0-9]{4})($|[^A-Za-z0-9])/\1XXX-XX-\2\3/g' "$in" >"$out/a.ged"
cp "$out/a.ged" "$out/b.ged"
sha256sum "$out/a.ged" >/dev/null
for row in '/Users/' '/opt/' '(?:research/)?digs/' 'research/(?:sources|acts|vault|letters|digs|reports)/' \
  'research/vault/' '\bAncestryDNA\b' '\bDigs?:\s' \
  '(?<![A-Za-z0-9])\d{3}[-\s./]*\d{2}[-\s./]*\d{4}(?![A-Za-z0-9])' \
  '\b[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\b'; do
  grep -P -c -i "$row" "$out/a.ged" "$out/b.ged" >/dev/null || true
done
SH
mkdir -p "$work/baseline"
baseline_ms=$(median_ms "$runs" bash "$work/baseline.sh" "$truth" "$work/baseline")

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

# The tree page in headless Chromium: the large site against a one-person one.
if command -v chromium >/dev/null 2>&1; then
  "$mirn" --vault-root "$vault" project new small >/dev/null
  printf '0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Lovelace/\n1 DEAT\n0 TRLR\n' >"$vault/small/gedcom/truth.ged"
  "$mirn" --vault-root "$vault" share build --project small >/dev/null
  "$mirn" --vault-root "$vault" share build --project bench --mode family >/dev/null
  /usr/bin/python3 "$here/share_page.py" "$vault/small/share/dist" "$dist" "$work/chromium"
fi
