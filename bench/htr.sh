#!/usr/bin/env bash
# Recognition bridge: page preparation against ImageMagick and vipsthumbnail,
# layout parsing against xmllint, PDF routing against pdftotext. One process
# per input, one core, peers measured in the same run.
set -euo pipefail
mirn=$1
build=$2
here=$(dirname "$(realpath "$0")")
. "$here/lib.sh"
gen=$build/bench/htr_gen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one=(taskset -c 0)
testdata=$(realpath "$here/../../shared/testdata" 2>/dev/null || true)
[ -n "${MIRN_TESTDATA_DIR:-}" ] && testdata=$MIRN_TESTDATA_DIR

peak_mib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
per_second() { awk -v ms="$1" 'BEGIN { printf "%.2f", 1000 / ms }'; }

# Synthetic pages: text on noisy paper.
page() {  # page W H OUT
  convert -size "$1x$2" xc:'#f4efe2' -attenuate 0.6 +noise Gaussian -blur 0x0.6 \
    -font DejaVu-Sans -fill '#202020' -pointsize $(($2 / 30)) \
    -annotate +$(($1 / 12))+$(($2 / 6)) 'Atto di nascita n. 127 - Rossi Marco' \
    -annotate +$(($1 / 12))+$(($2 / 3)) "nato a Palermo il quattro marzo 1908" \
    -annotate +$(($1 / 12))+$(($2 / 2)) 'figlio di Giuseppe e di Maria Russo' -quality 90 "$3"
}
page 1000 600 "$work/small.jpg"
page 1200 1600 "$work/medium.png"
page 2480 3508 "$work/a4.jpg"

"$mirn" --vault-root "$work/vault" project new bench >/dev/null
echo "page preparation, images per second (one core)"
printf '%-12s %10s %10s %10s %10s %14s %14s\n' image submit driver convert vipsthumb driver/convert driver/vipsthumb
for image in small.jpg medium.png a4.jpg; do
  size=$("$gen" prepare "$work/$image" "$work/probe.png")
  t_submit=$(median_ms 5 "${one[@]}" "$mirn" --vault-root "$work/vault" htr submit --project bench --image "$work/$image")
  t_driver=$(median_ms 5 "${one[@]}" "$gen" prepare "$work/$image" "$work/out.png")
  t_convert=$(median_ms 5 "${one[@]}" convert "$work/$image" -limit thread 1 -grayscale Rec601Luma -auto-level \
    -filter Lanczos -resize "$size!" -quality 15 "$work/convert.png")
  t_vips=$(median_ms 5 env VIPS_CONCURRENCY=1 "${one[@]}" vipsthumbnail "$work/$image" --size "$size!" \
    -o "$work/vips.png[compression=1]")
  printf '%-12s %10s %10s %10s %10s %14s %14s\n' "$image" "$(per_second "$t_submit")" "$(per_second "$t_driver")" \
    "$(per_second "$t_convert")" "$(per_second "$t_vips")" "$(ratio "$t_convert" "$t_driver")" \
    "$(ratio "$t_vips" "$t_driver")"
done
# ImageMagick's resource policy refuses a page this large; libvips makes it.
vips gaussnoise "$work/big.jpg[Q=85]" 10000 10000 --mean 200 --sigma 20
echo "peak memory, 100-megapixel JPEG: $(peak_mib "$gen" prepare "$work/big.jpg" "$work/big.png") MiB" \
  "(bound: 3 bytes per pixel + 64 MiB = 350.1 MiB)"
rm -f "$work/big.jpg" "$work/big.png"

# Files that declare far more than they hold: a 133-byte PNG whose text chunk
# claims 0x7fffffff bytes, and an 8 MB PNG whose image data inflate to 8 GiB
# after the last row. Both are refused; the bound is 1 s and 100 MiB.
python3 - "$work" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1000, 1000, 8, 0, 0, 0, 0))
endless = head + struct.pack(">I", 0x7FFFFFFF) + b"tEXt"
open(f"{out}/endless.png", "wb").write(endless + b"a" * (133 - len(endless)))
rows = (b"\0" + b"\x80" * 1000) * 1000
z = zlib.compressobj(9)
data = z.compress(rows) + z.flush(zlib.Z_FULL_FLUSH)
block = z.compress(bytes(1 << 20)) + z.flush(zlib.Z_FULL_FLUSH)
check = zlib.adler32(rows)
for _ in range(8192):
    check = zlib.adler32(bytes(1 << 20), check)
stream = data + block * 8192 + z.flush(zlib.Z_FINISH)[:-4] + struct.pack(">I", check)
open(f"{out}/inflating.png", "wb").write(head + chunk(b"IDAT", stream) + chunk(b"IEND", b""))
PY
# The median of runs that fail, as median_ms measures runs that succeed.
refused_ms() {
  local csv
  csv=$(mktemp)
  hyperfine -N -i --style none --warmup 2 --runs 5 --export-csv "$csv" -- "$(printf '%q ' "$@")" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.1f\n", $4 * 1000 }' "$csv"
  rm -f "$csv"
}
echo "refused images: wall time and peak memory of htr submit (bound: 1 s, 100 MiB)"
for image in endless.png inflating.png; do
  t=$(refused_ms "${one[@]}" "$mirn" --vault-root "$work/vault" htr submit --project bench --image "$work/$image")
  printf '  %-14s %8s B %10s ms %8s MiB\n' "$image" "$(stat -c %s "$work/$image")" "$t" \
    "$(peak_mib "$mirn" --vault-root "$work/vault" htr submit --project bench --image "$work/$image")"
done

echo
echo "layout parsing, MB/s (one core)"
# Files just under the ceiling: a page's content repeated.
python3 - "$testdata/page-alto" "$work" <<'PY'
import re, sys
src, out = sys.argv[1], sys.argv[2]
def grow(name, pattern, target, dest):
    text = open(f"{src}/{name}", encoding="utf-8").read()
    m = re.search(pattern, text, re.S)
    head, body, tail = text[: m.start(1)], m.group(1), text[m.end(1):]
    n = max(1, (target - len(head) - len(tail)) // len(body))
    open(f"{out}/{dest}", "w", encoding="utf-8").write(head + body * n + tail)
grow("ocrsamples-alto1-1-ccs-ns-no-line-ids.xml", r"<PrintSpace[^>]*>(.*)</PrintSpace>", 7577502, "alto-big.xml")
grow("kraken-page2013-https-ns-no-text.xml", r"<Page[^>]*>(.*)</Page>", 7577502, "page-big.xml")
PY
printf '%-48s %10s %10s %8s %10s\n' file mirn xmllint ratio peak_MiB
for file in "$testdata/page-alto/ocrsamples-alto1-1-ccs-ns-no-line-ids.xml" \
  "$testdata/page-alto/ocrsamples-alto1-4-ccs-ns-mixed-eol.xml" "$work/alto-big.xml" "$work/page-big.xml"; do
  bytes=$(stat -c %s "$file")
  t_ours=$(median_ms 10 "${one[@]}" "$gen" layout "$file")
  t_lint=$(median_ms 10 "${one[@]}" xmllint --stream --noout "$file")
  mbs() { awk -v b="$bytes" -v ms="$1" 'BEGIN { printf "%.1f", b / 1e6 / (ms / 1000) }'; }
  printf '%-48s %10s %10s %8s %10s\n' "$(basename "$file") ($bytes B)" "$(mbs "$t_ours")" "$(mbs "$t_lint")" \
    "$(ratio "$t_lint" "$t_ours")" "$(peak_mib "$gen" layout "$file")"
done

echo
echo "PDF routing, milliseconds (one core); ratio is mirn / pdftotext"
python3 - "$work/pages.pdf" <<'PY'
import sys
objs, kids = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"], []
for p in range(200):
    lines = "".join(f"(Registro degli atti di nascita, pagina {p + 1}, riga {i + 1}: Rossi Marco di Giuseppe) Tj T* "
                    for i in range(40))
    content = f"BT /F1 10 Tf 12 TL 40 800 Td {lines}ET"
    objs.append(f"<< /Length {len(content)} >>\nstream\n{content}\nendstream")
    kids.append(len(objs) + 1)
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                f"/Contents {len(objs)} 0 R >>")
objs[1] = "<< /Type /Pages /Kids [" + " ".join(f"{k} 0 R" for k in kids) + f"] /Count {len(kids)} >>"
out, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += f"{i + 1} 0 obj\n{o}\nendobj\n".encode()
xref = len(out)
out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
out += "".join(f"{o:010d} 00000 n \n" for o in offsets).encode()
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
open(sys.argv[1], "wb").write(out)
PY
doc=/usr/share/doc
[ -f "$doc/libtasn1-doc/libtasn1.pdf" ] || doc=$(realpath "$here/..")/.cache/testdata/debian/usr/share/doc
printf '%-36s %10s %10s %8s %10s\n' file mirn pdftotext ratio peak_MiB
for file in "$doc/libjs-pdf/examples/learning/helloworld.pdf" "$doc/libtasn1-doc/libtasn1.pdf" \
  "$doc/shared-mime-info/shared-mime-info-spec.pdf" "$doc/ghostscript/GS9_Color_Management.pdf" "$work/pages.pdf"; do
  t_ours=$(median_ms 10 "${one[@]}" "$gen" route "$file")
  t_text=$(median_ms 10 "${one[@]}" pdftotext "$file" /dev/null)
  printf '%-36s %10s %10s %8s %10s\n' "$(basename "$file")" "$t_ours" "$t_text" "$(ratio "$t_ours" "$t_text")" \
    "$(peak_mib "$gen" route "$file")"
done
