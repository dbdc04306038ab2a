/*
 * Reads stored text items back out of a project. read_text_blob normalizes and validates the
 * digest, finds its manifest entry, refuses kinds that are not text-like, locates the blob in
 * raw/, reads a bounded head and normalizes it. read_latest_text_note chooses the last manifest
 * entry whose filename starts with "what-i-know", else the last text item, and hands that entry's
 * digest to read_text_blob. "Newest" here means latest in manifest order.
 */
#include "intake/text_blob.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/literal.h"
#include "common/text.h"
#include "intake/manifest.h"
#include "intake/store.h"

namespace mirn::intake {
namespace {

// A code point takes at most four bytes, so this many bytes always hold the
// characters that are kept; a character cut at the end of the read falls
// beyond them.
constexpr std::size_t kMaxBytesPerChar = 4;

// Shortens a digest for error messages to its first 12 characters plus an ellipsis, e.g.
// "0123456789ab…".
std::string first12(const std::string& sha256) { return sha256.substr(0, 12) + "\u2026"; }

std::string lower_str(const Json& value) { return value.is_string() ? text::lower(value.get<std::string>()) : ""; }

// The name is lowercased first, so "NOTES.MD" counts as text. A filename that is not a string
// becomes "" and does not count.
bool named_as_text(const Json& item) {
  const std::string name = lower_str(item.value("filename", Json()));
  return name.ends_with(".txt") || name.ends_with(".md");
}

// Unlike is_text_item, this also accepts kind "oral". So read_text_blob will read an oral item,
// but read_latest_text_note's fallback picks one only when its name ends in .txt or .md.
bool is_text_like(const Json& item) {
  const Json kind = item.value("kind", Json());
  return kind == "text" || kind == "oral" || named_as_text(item);
}

// The first by name of raw/<sha256>.*, else raw/<sha256> itself.
std::optional<Path> find_blob(fs::Env& env, const Path& raw, const std::string& sha256) {
  // The dot keeps a longer name that merely begins with the digest from matching. A blob with no
  // extension is checked separately below.
  const std::string prefix = sha256 + ".";
  std::vector<std::string> names;
  try {
    names = env.list_dir(raw);
  } catch (const IoError&) {
    // A missing or unreadable raw/ holds no blob.
  }
  std::optional<std::string> first;
  for (const std::string& name : names) {
    // This keeps the lexicographically smallest regular file, skipping directories, so the result
    // does not depend on the order list_dir returns names in.
    if (name.starts_with(prefix) && (!first || name < *first) && env.is_regular_file(raw / name)) first = name;
  }
  if (first) return raw / *first;
  if (env.is_regular_file(raw / sha256)) return raw / sha256;
  return std::nullopt;
}

const Json* newest(const std::vector<const Json*>& items, bool (*wanted)(const Json&)) {
  // Walking backwards makes later manifest entries win. The function returns null when nothing
  // matches.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (wanted(**it)) return *it;
  }
  return nullptr;
}

bool is_what_i_know(const Json& item) { return lower_str(item.value("filename", Json())).starts_with("what-i-know"); }
bool is_text_item(const Json& item) { return item.value("kind", Json()) == "text" || named_as_text(item); }

}  // namespace

Json TextNote::to_json() const {
  return Json{{"project_id", project_id}, {"sha256", sha256}, {"filename", filename}, {"kind", kind}, {"text", text}};
}

std::string normalize_text(std::string_view bytes, std::size_t max_chars) {
  const std::u32string decoded = text::decode(bytes);
  std::u32string out;
  out.reserve(std::min(decoded.size(), max_chars));
  // The cap counts code points after CR handling. For example, "a\r\nb" becomes "a\nb", which is 3
  // code points.
  for (std::size_t i = 0; i < decoded.size() && out.size() < max_chars; ++i) {
    if (decoded[i] != U'\r') {
      out.push_back(decoded[i]);
      continue;
    }
    out.push_back(U'\n');
    // This skips the LF that follows a CR, so CRLF yields one LF. A CR at the very end still
    // becomes LF.
    if (i + 1 < decoded.size() && decoded[i + 1] == U'\n') ++i;
  }
  return text::encode(out);
}

TextNote read_text_blob(const Project& project, std::string_view sha256) {
  // The digest is trimmed and lowercased before the check, so surrounding spaces and uppercase hex
  // are accepted.
  const std::string digest = text::lower(text::strip(sha256));
  if (!hash::is_sha256_hex(digest)) throw InvalidValueError("sha256 must be 64 hex chars");
  // This comes after the syntax check, so a malformed digest is InvalidValueError even when the
  // project is missing.
  project.require_exists();
  const Manifest manifest = load_manifest(project);
  const Json* item = manifest.find(digest);
  if (!item) throw NotFoundError("intake item not found: " + first12(digest));
  if (!is_text_like(*item))
    throw InvalidValueError("refusing to read non-text intake kind=" + literal(item->value("kind", Json())));

  const std::optional<Path> blob = find_blob(project.env(), project.path("raw"), digest);
  if (!blob) throw NotFoundError("raw blob missing for " + first12(digest));
  // At most 400,000 bytes are read (100,000 × 4), and normalize_text then trims the result to
  // 100,000 code points.
  const std::string head = project.env().read_head(*blob, TEXT_READ_MAX_CHARS * kMaxBytesPerChar);

  const Json filename = item->value("filename", Json());
  const Json kind = item->value("kind", Json());
  // A filename or kind that json::truthy rejects falls back to the blob's own file name and
  // "text".
  return TextNote{project.id(), digest, json::truthy(filename) ? filename : Json(blob->filename().string()),
                  json::truthy(kind) ? kind : Json("text"), normalize_text(head, TEXT_READ_MAX_CHARS)};
}

std::optional<TextNote> read_latest_text_note(const Project& project) {
  const Manifest manifest = list_items(project);
  std::vector<const Json*> items;
  for (const Json* item : manifest.items()) {
    const Json& sha = json::member(*item, "sha256");
    // Entries without a non-empty string sha256 are dropped here, so the at("sha256") below cannot
    // miss.
    if (sha.is_string() && !sha.get_ref<const std::string&>().empty()) items.push_back(item);
  }
  const Json* chosen = newest(items, is_what_i_know);
  if (!chosen) chosen = newest(items, is_text_item);
  if (!chosen) return std::nullopt;
  // read_text_blob can still throw, for example for a missing blob; nullopt only means there was
  // no candidate.
  return read_text_blob(project, chosen->at("sha256").get<std::string>());
}

}  // namespace mirn::intake
