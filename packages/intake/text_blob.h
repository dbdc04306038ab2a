// Reading saved notes back from the store (the desktop reloads a typed note
// after the application is reopened).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::intake {

inline constexpr std::size_t TEXT_READ_MAX_CHARS = 100'000;

struct TextNote {
  std::string project_id;
  std::string sha256;
  Json filename;
  Json kind;
  std::string text;

  Json to_json() const;
};

// UTF-8 with U+FFFD for undecodable bytes, CRLF and lone CR turned into LF,
// cut to max_chars code points.
std::string normalize_text(std::string_view bytes, std::size_t max_chars);

// The text of a text-like item. InvalidValueError for a malformed sha256 or
// an item that is not text; NotFoundError for a missing item or blob.
TextNote read_text_blob(const Project& project, std::string_view sha256);

// The newest "what-i-know" note, else the newest text item; nullopt when the
// project has neither.
std::optional<TextNote> read_latest_text_note(const Project& project);

}  // namespace mirn::intake
