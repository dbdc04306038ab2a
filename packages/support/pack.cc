#include "support/pack.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <vector>

#include "common/clock.h"
#include "common/paths.h"
#include "common/text.h"
#include "intake/mime_gate.h"
#include "support/kit_identity.h"
#include "support/redact.h"
#include "support/settings.h"

namespace mirn::support {
namespace {

std::string truth(bool value) { return value ? "True" : "False"; }

std::string toolchain() {
  const std::string standard = " (C++" + std::to_string(__cplusplus / 100 % 100) + ")";
#if defined(__clang__)
  return "clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__) + standard;
#elif defined(__GNUC__)
  return "gcc " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__) + standard;
#else
  return "unknown" + standard;
#endif
}

std::string mirn_bin_basename() {
  const char* value = std::getenv("MIRN_BIN");
  const std::string trimmed = value ? text::strip(value) : "";
  return trimmed.empty() ? "(unset)" : text::sanitize(paths::file_name(trimmed));
}

std::string operator_note(const std::optional<std::string>& note) {
  const std::string trimmed = note ? text::strip(text::sanitize(*note)) : "";
  return trimmed.empty() ? "*(none)*" : redact(trimmed);
}

}  // namespace

std::string build_support_pack(fs::Env& env, const clock::Clock& clock, const std::optional<std::string>& via,
                               std::optional<bool> engine_ok, const std::optional<std::string>& note) {
  const KitIdentity kit = kit_identity(env);
  const std::time_t now = clock.now();
  struct utsname host {};
  ::uname(&host);
  const intake::MimeGateStatus gate = intake::mime_gate_status();

  const std::vector<std::string> lines = {
      "# Mirn support pack",
      "",
      "- schema_version: 1",
      "- generated_utc: " + clock::utc_z(now),
      "- kit_version: " + kit.version,
      "- kit_build: " + kit.build,
      "- auto_upload: false",
      "- vault_included: false",
      "",
      "## How to send",
      "",
      "Email **" + support_email() + "** and paste this whole block.",
      "Please do **not** attach certificates, passport scans or SSNs.",
      "Guides: " + guide_base() + " \u00b7 Support: " + support_page(),
      "",
      "## App / runtime",
      "",
      "- toolchain: " + toolchain(),
      "- frozen_sidecar: " + truth(!kit.from_checkout),
      "- platform: " + std::string(host.sysname),
      "- platform_release: " + redact(host.release),
      "- machine: " + std::string(host.machine),
      "- mirn_bin_basename: " + mirn_bin_basename(),
      "- mime_gate_on: " + truth(gate.mime_gate_on),
      "- sniffer_available: " + truth(gate.sniffer_available),
      "- mime_gate_mode: " + gate.mode,
      "",
      "## Engine (desktop)",
      "",
      "- engine_ok: " + (engine_ok ? truth(*engine_ok) : "(unknown \u2014 CLI-only)"),
      "- via: " + (via && !via->empty() ? redact(*via) : "(unknown \u2014 open Mirn Home and use Copy support pack)"),
      "",
      "## Operator note (optional)",
      "",
      operator_note(note),
      "",
      "---",
      "_Generated locally on " + clock::local_date(now) + ". Mirn never sends this automatically._",
  };
  std::string pack;
  for (const std::string& line : lines) pack += line + "\n";
  return pack;
}

}  // namespace mirn::support
