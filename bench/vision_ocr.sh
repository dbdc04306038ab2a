#!/usr/bin/env bash
# The recognition helper against `tesseract IMG stdout -l eng+ita --psm 3` on
# one thread, which does the same work: images per second, character error
# rate, peak memory, and start-up.
set -euo pipefail
build=$2
source "$(dirname "$0")/lib.sh"
tools=$(realpath "$(dirname "$0")/../tools/vision-ocr")
helper=$build/bin/mirn-vision-ocr
scorer=$build/tools/vision-ocr/vision-ocr-score
if [ ! -x "$helper" ]; then
  echo "vision_ocr: skipped, the helper was not built (no tesseract or lept for pkg-config)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tools/tests/make-fixtures" "$work/gen" --bench
"$tools/tests/fetch-debian-images" "$build/tools/vision-ocr/debian-images"
real=$build/tools/vision-ocr/debian-images
generated=("$work"/gen/*.png)
large=("$work"/gen/large/page.png "$work"/gen/large/tiled-grey.png "$work"/gen/large/tiled-rgb.png
  "$work"/gen/large/tiled.jpg "$real"/*.png "$real"/*.jpg)
# The page's text; the tiled pages have no transcription.
cat "$tools"/tests/texts/card-0[1-6].txt >"$work/gen/large/page.txt"

# truth IMAGE: its transcription (beside a generated image, in tests/truth/
# for a real one), when there is one.
truth() {
  local base=${1%.*}
  if [ -f "$base.txt" ]; then
    echo "$base.txt"
  elif [ -f "$tools/tests/truth/$(basename "$base").txt" ]; then
    echo "$tools/tests/truth/$(basename "$base").txt"
  fi
}

helper_run() { "$helper" "$1" >"$2" 2>/dev/null; }
cli_run() { OMP_THREAD_LIMIT=1 tesseract "$1" stdout -l eng+ita --psm 3 >"$2" 2>/dev/null; }

# seconds CMD...: wall time of one run.
seconds() {
  local start=$EPOCHREALTIME
  "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}

# throughput SET IMAGE...: five rounds, each image by both in alternating
# order; the ratio of a round is the helper's images per second over the
# command's.
throughput() {
  local set=$1; shift
  local ratios=() round i
  for round in 1 2 3 4 5; do
    local helper_s=0 cli_s=0 h c
    i=0
    for image in "$@"; do
      if (((i + round) % 2 == 0)); then
        h=$(seconds helper_run "$image" "$work/h.json")
        c=$(seconds cli_run "$image" "$work/c.txt")
      else
        c=$(seconds cli_run "$image" "$work/c.txt")
        h=$(seconds helper_run "$image" "$work/h.json")
      fi
      helper_s=$(awk -v a="$helper_s" -v b="$h" 'BEGIN { print a + b }')
      cli_s=$(awk -v a="$cli_s" -v b="$c" 'BEGIN { print a + b }')
      i=$((i + 1))
    done
    ratios+=("$(awk -v h="$helper_s" -v c="$cli_s" 'BEGIN { printf "%.3f", c / h }')")
  done
  local sorted
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -n | paste -sd' ')
  printf 'images/s, %s (%d images): median ratio %s to tesseract (rounds %s; target >= 1.00)\n' \
    "$set" "$#" "$(echo "$sorted" | cut -d' ' -f3)" "$sorted"
}

# quality SET IMAGE...: character error rate of both, and how many images both
# read alike.
quality() {
  local set=$1; shift
  local hd=0 cd=0 len=0 same=0 scored=0
  for image in "$@"; do
    helper_run "$image" "$work/h.json"
    cli_run "$image" "$work/c.txt"
    read -r d _ < <("$scorer" "$work/c.txt" "$work/h.json")
    [ "$d" = 0 ] && same=$((same + 1))
    local t
    t=$(truth "$image")
    [ -n "$t" ] || continue
    scored=$((scored + 1))
    read -r d l < <("$scorer" "$t" "$work/h.json")
    hd=$((hd + d)) len=$((len + l))
    read -r d _ < <("$scorer" "$t" "$work/c.txt")
    cd=$((cd + d))
  done
  awk -v set="$set" -v hd="$hd" -v cd="$cd" -v len="$len" -v same="$same" -v n="$#" -v scored="$scored" 'BEGIN {
    printf "CER, %s (%d transcribed images): helper %.2f%%, tesseract %.2f%%; same text on %d of %d images\n",
      set, scored, 100 * hd / len, 100 * cd / len, same, n }'
}

# peak_kib CMD...: GNU time's maximum resident set size.
peak_kib() { /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

memory() {
  local image pixels h c
  for image in "$work"/gen/large/page.png "$work"/gen/large/tiled-grey.png "$work"/gen/large/tiled-rgb.png \
    "$work"/gen/large/tiled.jpg; do
    pixels=$(identify -format '%[fx:w*h]' "$image")
    h=$(peak_kib "$helper" "$image")
    c=$(OMP_THREAD_LIMIT=1 peak_kib tesseract "$image" stdout -l eng+ita --psm 3)
    awk -v name="$(basename "$image")" -v h="$h" -v c="$c" -v px="$pixels" 'BEGIN {
      printf "peak memory, %s (%.1f megapixels): helper %.0f MiB, tesseract %.0f MiB, ratio %.3f (target <= 1.05; bound 16 bytes/pixel + 64 MiB = %.0f MiB)\n",
        name, px / 1e6, h / 1024, c / 1024, h / c, (16 * px + 64 * 1048576) / 1048576 }'
  done
}

# default_threads IMAGE...: the command with its default threads, once; no target.
default_threads() {
  local set=$1; shift
  local hw=0 hc=0 cw=0 cc=0 image
  for image in "$@"; do
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$helper" "$image" >/dev/null 2>&1
    read -r w u s <"$work/time"
    hw=$(awk -v a="$hw" -v b="$w" 'BEGIN { print a + b }') hc=$(awk -v a="$hc" -v u="$u" -v s="$s" 'BEGIN { print a + u + s }')
    /usr/bin/time -f '%e %U %S' -o "$work/time" tesseract "$image" stdout -l eng+ita --psm 3 >/dev/null 2>&1
    read -r w u s <"$work/time"
    cw=$(awk -v a="$cw" -v b="$w" 'BEGIN { print a + b }') cc=$(awk -v a="$cc" -v u="$u" -v s="$s" 'BEGIN { print a + u + s }')
  done
  awk -v set="$set" -v hw="$hw" -v hc="$hc" -v cw="$cw" -v cc="$cc" 'BEGIN {
    printf "tesseract with its default threads, %s: wall %.2f s against the helper'"'"'s %.2f s (ratio %.2f), CPU %.2f s against %.2f s (no target)\n",
      set, cw, hw, cw / hw, cc, hc }'
}

throughput generated "${generated[@]}"
throughput large "${large[@]}"
quality generated "${generated[@]}"
quality large "${large[@]}"
memory
default_threads generated "${generated[@]}"
default_threads large "${large[@]}"

true_ms=$(median_ms 101 /bin/true)
missing_ms=$(median_ms 101 "$helper" "$work/missing.png")
printf 'start-up on a missing file: median %s ms (/bin/true %s ms; target <= 25 ms)\n' "$missing_ms" "$true_ms"
