// The content-type gate in front of the vault, the pipeline and the
// recognition bridge: it looks at what a file really is, whatever its name
// says, and refuses executables (and, where the classifier is present,
// archives). MIRN_MIME_GATE=0/no/off/false switches it off.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/fs.h"
#include "common/json.h"

namespace mirn::intake {

struct MimeGateResult {
  std::string path;
  bool available = false;  // the classifier gave the answer
  bool ok = false;
  std::string label;
  std::string mime_type;
  std::string group;
  std::optional<double> score;
  std::string reason;  // mime_gate_disabled, not_a_file, ok, magic_byte_executable, sniffer_unavailable

  Json to_json() const;
};

struct MimeGateStatus {
  bool mime_gate_on = true;
  bool sniffer_available = false;
  std::string mode;  // "sniffer" or "magic_byte_fallback"

  Json to_json() const;
};

// Read at every call.
bool mime_gate_enabled();
// A label or group that the gate refuses where the classifier gave it
// (executables and archives), compared after case folding.
bool is_dangerous(const MimeGateResult& result);
// Whether the classifier loads; loading it is deferred to the first call.
bool sniffer_available();

// What the file is; refuses nothing by itself except leading executable bytes.
MimeGateResult sniff_path(fs::Env& env, const std::filesystem::path& path);
// The sniff result, or InvalidValueError "mime_gate: refused <name> as <label>
// (<detail>) — not safe for vault ingest".
MimeGateResult assert_safe_for_ingest(fs::Env& env, const std::filesystem::path& path);
MimeGateResult assert_safe_for_htr(fs::Env& env, const std::filesystem::path& path);

MimeGateStatus mime_gate_status();

}  // namespace mirn::intake
