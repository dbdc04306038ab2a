// The optional local assistant: a summary of research text by a model
// served on the user's own machine (any chat-completions server). The mock,
// the default, calls nothing. Live text has passed the secret strip before
// it gets here; by default it goes to the loopback interface only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json_fwd.h"

namespace mirn::assist {

inline constexpr const char* ENV_OMLX_BASE = "MIRN_OMLX_BASE";
inline constexpr const char* ENV_OMLX_BASE_FALLBACK = "OMLX_BASE";
inline constexpr const char* ENV_OMLX_MODEL = "MIRN_OMLX_MODEL";
inline constexpr const char* DEFAULT_MODEL = "local";
inline constexpr std::size_t MAX_PROMPT_CHARS = 12000;
inline constexpr std::uint64_t MAX_REPLY_BYTES = std::uint64_t{8} << 20;
inline constexpr long CHAT_TIMEOUT_SEC = 120;
inline constexpr const char* SYSTEM_PROMPT =
    "You assist an Italian civil-record genealogy operator. Summarize research context into short bullets: "
    "subjects, places, years, open questions. Never invent act numbers or approve merges. Do not claim to read "
    "handwriting better than Transkribus.";

// The assistant's own failure; its message is shown to the user.
class AssistError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

// The build's default base (the CMake setting MIRN_OMLX_DEFAULT_BASE).
const char* default_omlx_base();
// MIRN_OMLX_BASE, else OMLX_BASE (each when non-empty after trimming), else
// the build's default; trailing slashes removed.
std::string omlx_base();

// The address without trailing slashes, or AssistError. The host is read
// as the HTTP client reads it; only 127.0.0.1, localhost and ::1 count as
// loopback, and a remote base must be https.
std::string validate_omlx_base(std::string_view base, bool allow_remote = false);

struct Summary {
  std::string mode;
  std::string model;
  std::string base;  // live only
  std::string summary;
  std::string note;  // mock only
  Json to_json() const;
};

Summary mock_summarize(std::string_view text);

struct Message {
  std::string role;
  std::string content;
};
// POST {base}/chat/completions; the parsed reply.
Json chat_completions(const std::vector<Message>& messages, const std::optional<std::string>& model,
                      const std::optional<std::string>& base, bool allow_remote, double temperature = 0.2,
                      long timeout_sec = CHAT_TIMEOUT_SEC);

Summary summarize_text(std::string_view text, std::string_view mode = "mock",
                       const std::optional<std::string>& model = std::nullopt,
                       const std::optional<std::string>& base = std::nullopt, bool allow_remote = false);

}  // namespace mirn::assist
