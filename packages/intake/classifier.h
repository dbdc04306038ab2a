// The optional content-type classifier behind the intake gate: libmagic (in
// its module, lib/mirn/mirn-magic.so) with the system's magic database,
// loaded on the first file a run looks at and kept for the rest of the run.
// Its diagnostics never reach the user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirn::intake::classifier {

// A reading in the gate's vocabulary ("png" in group "image").
struct Label {
  std::string label;
  std::string mime_type;
  std::string group;
};

struct Prediction {
  // From libmagic's MIME type; "unknown" for application/octet-stream and
  // "generic_text" for text/plain.
  Label output;
  // From libmagic's description, read only when the output is one of those
  // two and the description names a format that matters to the gate (a cabinet
  // archive or a truncated ELF is reported as text/plain or octet-stream).
  std::optional<Label> raw;
};

// Whether the module, libmagic and its database load; worked out once per
// run. Setting MAGIC to a missing file makes it unavailable, as on a system
// without it.
bool available();

// nullopt when the classifier is unavailable or fails on this file.
std::optional<Prediction> identify(const std::filesystem::path& path);

}  // namespace mirn::intake::classifier
