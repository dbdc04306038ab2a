// A stand-in for `age` in tests: it opens /dev/tty, prompts, turns echo off
// and reads like the real one, and records a digest of every passphrase it
// read in $FAKE_AGE_LOG. Its "sealed" file is a line with the passphrase's
// digest followed by the plain bytes. FAKE_AGE_MODE picks a misbehaviour:
// fail, silent (exit 0 without output), thrice (asks a third time), never
// (never prompts), hang (writes its output, then writes its process id to
// the FIFO $FAKE_AGE_READY and waits to be killed).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/testing/harness.h"

namespace mirn::concierge::testing {

inline constexpr const char* kFakeAge = R"(#!/bin/bash
mode=$1 out=$3 in=$4
case "${FAKE_AGE_MODE:-}" in
  fail) echo "age: error: fake failure" >&2; exit 1 ;;
  silent) exit 0 ;;
  never) sleep 60; exit 1 ;;
esac
exec 3<>/dev/tty
ask() {
  printf '%s' "$1" >&3
  stty -echo <&3
  IFS= read -r line <&3
  stty echo <&3
  digest=$(printf '%s' "$line" | sha256sum | cut -c1-16)
  echo "$digest" >>"${FAKE_AGE_LOG:-/dev/null}"
}
if [ "$mode" = -p ]; then
  ask "Enter passphrase (leave empty to autogenerate a secure one): "
  ask "Confirm passphrase: "
  [ "${FAKE_AGE_MODE:-}" = thrice ] && ask "Once more: "
  { echo "fake-age $digest"; cat "$in"; } >"$out"
else
  ask "Enter passphrase: "
  read -r magic want <"$in"
  if [ "$magic" != fake-age ]; then echo "age: error: no identity matched any of the recipients" >&2; exit 1; fi
  if [ "$want" != "$digest" ]; then echo "age: error: incorrect passphrase" >&2; exit 1; fi
  tail -n +2 "$in" >"$out"
fi
if [ "${FAKE_AGE_MODE:-}" = hang ]; then
  echo $$ >"$FAKE_AGE_READY"
  exec sleep 600
fi
)";

// A folder holding only the fake, to put on PATH.
inline std::filesystem::path install_fake_age(const ::mirn::testing::TempDir& dir) {
  const auto age = dir.write("bin/age", kFakeAge);
  ::chmod(age.c_str(), 0755);
  return age.parent_path();
}

}  // namespace mirn::concierge::testing
