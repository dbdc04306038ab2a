// Person, place and date suggestions in Italian text: from a few built-in
// needles, or from the Tint runner that an operator installs beside a Java
// runtime, run as a child process that trades files with the engine.
// Suggestions only: nothing is written and nothing reaches the tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/json.h"

namespace mirn::tint {

inline constexpr const char* ENV_TINT_HOME = "MIRN_TINT_HOME";
inline constexpr const char* ENV_TINT_JAVA = "MIRN_TINT_JAVA";
inline constexpr const char* ENV_TINT_FORCE = "MIRN_TINT_FORCE";
inline constexpr const char* ENV_TINT_CP = "MIRN_TINT_CP";
inline constexpr long long MIN_FREE_RAM_MB = 4096;
inline constexpr std::string_view DEFAULT_XMX = "2g";
inline constexpr std::string_view TINT_MAIN = "eu.fbk.dh.tint.runner.TintRunner";
// A runner document of the shape live mode reads, for checking the parser.
extern const std::string_view SYNTHETIC_TINT_JSON;

struct TintEntity {
  std::string text;
  std::string label;
  std::optional<long long> start;  // in characters of the trimmed text
  std::optional<long long> end;

  Json to_json() const;
  bool operator==(const TintEntity&) const = default;
};

struct TintResult {
  std::string text;  // the trimmed input
  std::vector<TintEntity> entities;
  std::string mode;  // "mock", "live" or "skipped"
  std::optional<std::string> skipped_reason;

  // raw_path is always null and auto_merge always false.
  Json to_json() const;
};

// What a live run may be given in place of the real machine's.
struct Machine {
  std::filesystem::path meminfo = "/proc/meminfo";
  double runner_timeout_seconds = 600;
};

// A failure that ends the command through the root's wording ("<Kind>:
// <message>") rather than its message alone: a runner that ran out of time,
// a text file that cannot be read, a runner document that is no object.
class RootError : public Error {
 public:
  using Error::Error;
};

// InvalidValueError "text must be non-empty" for a blank text; a live run
// that fails never falls back to the needles.
TintResult annotate(std::string_view text, const std::optional<std::string>& mode,
                    const std::optional<std::string>& tint_home, const Machine& machine = {});

// The entities of a runner document: runs of tokens of one label, per sentence.
std::vector<TintEntity> parse_tint_json(const Json& document);
std::vector<TintEntity> parse_tint_json(fs::Env& env, const std::filesystem::path& path);

// Available memory in MiB, or nullopt when it cannot be told.
std::optional<long long> free_ram_mb(const std::filesystem::path& meminfo = "/proc/meminfo");

// The text of --file: strict UTF-8; a missing or unreadable file is a RootError.
std::string read_text_file(fs::Env& env, const std::filesystem::path& path);

}  // namespace mirn::tint
