#!/usr/bin/env bash
# Concierge bundles of a 1 GiB project (64 random 16 MiB scans taken in with
# `intake add`) against the same work done with standard tools, medians of
# interleaved runs in this one run:
#   pack --fernet  vs  tar --format=pax | openssl enc -aes-128-cbc, an HMAC-SHA256
#                      by openssl dgst, basenc --base64url to a file, sync, plus
#                      one argon2 run at the envelope's settings (limit 1.2)
#   import         vs  a MAC pass, then basenc -d | openssl enc -d | tar -x, sync -f
#                      (limit 1.2)
#   pack (age)     vs  tar to a file, then age through script (limit 1.15)
# and the engine's peak memory for a 16 MiB and the 1 GiB project (at most
# 8 MiB apart, under 128 MiB). The figures are printed again pinned to one
# core with taskset -c 0.
# Usage: bench/concierge.sh <mirn> [build-dir]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

mirn=$(realpath "${1:?usage: bench/concierge.sh <mirn> [build-dir]}")
runs=${CONCIERGE_BENCH_RUNS:-5}
files=${CONCIERGE_BENCH_FILES:-64}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-concierge.XXXXXX")
trap 'rm -rf "$work"' EXIT
vault="$work/vault"
phrase="bench passphrase"
export MIRN_PASSPHRASE_STDIN=1

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v n="$1" 'BEGIN { printf "%.0f", n / 1e6 }'; }

make_project() {  # id, number of 16 MiB files
  "$mirn" --vault-root "$vault" project new "$1" >/dev/null
  mkdir -p "$work/scans"
  for i in $(seq 1 "$2"); do
    # A JPEG start, so that the content gate sees a scan and not random bytes.
    { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c $((16 * 1024 * 1024 - 11)) /dev/urandom; } >"$work/scans/scan-$i.jpg"
    "$mirn" --vault-root "$vault" intake add --project "$1" "$work/scans/scan-$i.jpg" >/dev/null
    rm -f "$work/scans/scan-$i.jpg"
  done
}

key=000102030405060708090a0b0c0d0e0f
iv=0f0e0d0c0b0a09080706050403020100
salt=$(head -c 12 /dev/urandom | base64)  # 16 characters
peer_out="$work/peer.b64"

timed() {  # command...; prints nanoseconds
  local t0 t1
  t0=$(now_ns)
  "$@"
  t1=$(now_ns)
  echo $((t1 - t0))
}

pin=()
engine_pack_fernet() { printf '%s\n' "$phrase" | "${pin[@]}" "$mirn" --vault-root "$vault" concierge pack --project big --fernet --output "$work/big.fernet" >/dev/null; }
peer_pack_fernet() {
  printf '%s' "$phrase" | "${pin[@]}" argon2 "$salt" -id -t 3 -m 16 -p 4 -l 32 -r >/dev/null
  "${pin[@]}" bash -c "tar --format=pax -C '$vault' -cf - big |
    openssl enc -aes-128-cbc -K $key -iv $iv |
    tee >(openssl dgst -sha256 -mac HMAC -macopt hexkey:$key >/dev/null) |
    basenc --base64url >'$peer_out'; sync '$peer_out'"
}
engine_import() {
  rm -rf "$vault/copy"
  printf '%s\n' "$phrase" | "${pin[@]}" "$mirn" --vault-root "$vault" concierge import --bundle "$work/big.fernet" --project copy >/dev/null
}
peer_import() {
  rm -rf "$work/peer-copy"
  mkdir -p "$work/peer-copy"
  printf '%s' "$phrase" | "${pin[@]}" argon2 "$salt" -id -t 3 -m 16 -p 4 -l 32 -r >/dev/null
  "${pin[@]}" bash -c "basenc -d --base64url '$peer_out' | openssl dgst -sha256 -mac HMAC -macopt hexkey:$key >/dev/null
    basenc -d --base64url '$peer_out' | openssl enc -d -aes-128-cbc -K $key -iv $iv | tar -x -C '$work/peer-copy'
    sync -f '$work/peer-copy'"
}
engine_pack_age() { printf '%s\n' "$phrase" | "${pin[@]}" "$mirn" --vault-root "$vault" concierge pack --project big --output "$work/big.age" >/dev/null; }
peer_pack_age() {
  "${pin[@]}" bash -c "tar --format=pax -C '$vault' -cf '$work/peer.tar' big"
  printf '%s\n%s\n' "$phrase" "$phrase" |
    "${pin[@]}" script -qec "age -p -o '$work/peer.age' '$work/peer.tar'" /dev/null >/dev/null
  rm -f "$work/peer.tar"
}

compare() {  # label, limit, engine function, peer function
  local label=$1 limit=$2 e=() p=() i
  for ((i = 0; i < runs; i++)); do
    e+=("$(timed "$3")")
    p+=("$(timed "$4")")
  done
  local em pm
  em=$(printf '%s\n' "${e[@]}" | median)
  pm=$(printf '%s\n' "${p[@]}" | median)
  printf '%-34s mirn %6s ms  tools %6s ms  ratio %s (limit %s)\n' "$label" "$(ms "$em")" "$(ms "$pm")" \
    "$(ratio "$em" "$pm")" "$limit"
}

peak_kib() {  # command...
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

printf 'building a project of %d x 16 MiB scans\n' "$files"
make_project big "$files"
make_project small 1

for mode in free pinned; do
  if [ "$mode" = pinned ]; then
    pin=(taskset -c 0)
    printf -- '-- pinned to one core (taskset -c 0)\n'
  else
    printf -- '-- all cores\n'
  fi
  compare "pack --fernet (1 GiB)" 1.2 engine_pack_fernet peer_pack_fernet
  compare "import (1 GiB)" 1.2 engine_import peer_import
  if command -v age >/dev/null && command -v script >/dev/null; then
    compare "pack with age (1 GiB)" 1.15 engine_pack_age peer_pack_age
  else
    printf 'pack with age: skipped, age is not installed\n'
  fi
done
rm -rf "$vault/copy" "$work/peer-copy" "$work/peer.age" "$work/big.age" "$peer_out"

small_pack=$(printf '%s\n' "$phrase" | peak_kib "$mirn" --vault-root "$vault" concierge pack --project small --fernet --output "$work/small.fernet")
big_pack=$(printf '%s\n' "$phrase" | peak_kib "$mirn" --vault-root "$vault" concierge pack --project big --fernet --output "$work/big.fernet")
small_import=$(printf '%s\n' "$phrase" | peak_kib "$mirn" --vault-root "$vault" concierge import --bundle "$work/small.fernet" --project small-copy)
big_import=$(printf '%s\n' "$phrase" | peak_kib "$mirn" --vault-root "$vault" concierge import --bundle "$work/big.fernet" --project big-copy)
printf 'peak memory, pack:   16 MiB project %d KiB, 1 GiB project %d KiB (difference %d KiB, limit 8192; limit 131072 in all)\n' \
  "$small_pack" "$big_pack" $((big_pack - small_pack))
printf 'peak memory, import: 16 MiB project %d KiB, 1 GiB project %d KiB (difference %d KiB, limit 8192; limit 131072 in all)\n' \
  "$small_import" "$big_import" $((big_import - small_import))
