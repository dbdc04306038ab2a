/*
 * Turns a tool's standard output into JSON and, for pipeline runs, adds one read record per
 * document from its structure.json in the vault. normalize_stdout tries JSON first, then a
 * path-looking line, and otherwise keeps the raw text. enrich_pipeline_run_data reparses a "raw"
 * string member where possible and leaves existing non-empty reads alone. Otherwise it picks
 * document ids from the result or the request, then reads root/project/processed/id/structure.json
 * for each id.
 */
#include "ipc/normalize.h"

#include "common/fs.h"
#include "common/text.h"
#include "ipc/vault_root.h"

namespace mirn::desktop {
namespace {

// ASCII-only, so the result does not depend on the locale.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True for text that contains MirnVault, starts with '/', or starts with a drive letter, colon and
// either slash. For example, "C:\x" and "c:/" match, while "C:" alone is too short.
bool path_like(std::string_view s) {
  if (s.empty()) return false;
  if (s.find("MirnVault") != std::string_view::npos || s[0] == '/') return true;
  return s.size() >= 3 && is_ascii_letter(s[0]) && s[1] == ':' && (s[2] == '/' || s[2] == '\\');
}

Json object_with(std::initializer_list<std::pair<const char*, std::string>> members) {
  Json out = Json::object();
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}

constexpr std::size_t kExcerptChars = 500;

// An excerpt is weak when it is blank or holds one of the markers, in any case. Only ASCII A–Z is
// lowered, so multibyte UTF-8 bytes stay untouched.
bool weak_excerpt(const std::string& excerpt) {
  if (text::trim(excerpt).empty()) return true;
  std::string lower = excerpt;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* marker : {"[docpipe placeholder]", "[mock htr", "synthetic text", "not a live ocr"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Always yields a record. A missing, non-UTF-8 or unparsable file gives empty entities, an empty
// excerpt and ocr_weak true. structure_status records only whether a regular file exists, and
// extract_status is always "ok".
Json read_record(const Path& structure, const std::string& id) {
  Json entities = Json::array();
  std::string excerpt;
  bool weak = true;
  const bool exists = fs::Env::posix().is_regular_file(structure);
  Json doc;
  if (const auto bytes = fs::Env::posix().read_regular_file(structure);
      bytes && text::is_valid_utf8(*bytes) && json::try_parse(*bytes, &doc)) {
    if (const Json& e = json::member(doc, "entities"); e.is_array()) entities = e;
    if (const Json& t = json::member(doc, "transcript_excerpt"); t.is_string())
      excerpt = text::prefix(t.get<std::string>(), kExcerptChars);
    weak = weak_excerpt(excerpt);
  }
  Json record = Json::object();
  record["entities"] = std::move(entities);
  record["extract_status"] = "ok";
  record["ocr_weak"] = weak;
  record["source_sha256"] = id;
  record["structure_status"] = exists ? "ok" : "missing";
  record["transcript_excerpt"] = std::move(excerpt);
  return record;
}

// Ids come from the first non-empty source: base.completed, keeping only 64-character strings,
// then args.shas, keeping any strings, then 64-character image file stems. For example, completed
// ["abc"] yields nothing, so shas is used.
std::vector<std::string> document_ids(const Json& base, const Json& args) {
  std::vector<std::string> ids;
  if (const Json& completed = json::member(base, "completed"); completed.is_array()) {
    for (const Json& id : completed)
      if (id.is_string() && id.get_ref<const std::string&>().size() == 64) ids.push_back(id.get<std::string>());
  }
  if (!ids.empty()) return ids;
  if (const Json& shas = json::member(args, "shas"); shas.is_array()) {
    for (const Json& id : shas)
      if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  if (!ids.empty()) return ids;
  if (const Json& images = json::member(args, "images"); images.is_array()) {
    for (const Json& image : images) {
      if (!image.is_string()) continue;
      // The stem drops the folder and the last extension, so "/in/<64 chars>.png" yields the 64
      // characters.
      const std::string stem = Path(image.get<std::string>()).stem().native();
      if (stem.size() == 64 && text::is_valid_utf8(stem)) ids.push_back(stem);
    }
  }
  return ids;
}

}  // namespace

Json normalize_stdout(std::string text) {
  std::string trimmed = text::trim(text);
  // The untrimmed input is released early, since only the trimmed copy is used from here.
  text = {};
  // Blank output becomes an empty object.
  if (trimmed.empty()) return Json::object();
  Json value;
  if (json::try_parse(trimmed, &value)) return value;
  const auto newline = trimmed.find('\n');
  // A single path-like line becomes {"path": ...}, with no raw member.
  if (newline == std::string::npos && path_like(trimmed)) return object_with({{"path", trimmed}});
  std::string_view first = std::string_view(trimmed).substr(0, newline);
  // Drops a CR so CRLF output matches like LF output.
  if (first.ends_with('\r')) first.remove_suffix(1);
  const std::string line = text::trim(first);
  // For multi-line output, a path-like first line, or one holding a share folder segment, is kept
  // as path alongside the full raw text.
  if (path_like(line) || line.find("/share/") != std::string::npos || line.find("\\share\\") != std::string::npos)
    return object_with({{"path", line}, {"raw", std::move(trimmed)}});
  return object_with({{"raw", std::move(trimmed)}});
}

// Exact names only; any other command does not match.
bool keeps_raw_output(std::string_view cmd) { return cmd == "vault.secret.reveal" || cmd == "vault.secret.add"; }

Json enrich_pipeline_run_data(Json data, const MirnRequest& request, const Context& ctx) {
  // Anything but an object is returned unchanged.
  if (!data.is_object()) return data;
  Json base;
  if (const Json& raw = json::member(data, "raw"); raw.is_string()) {
    const std::string trimmed = text::trim(raw.get_ref<const std::string&>());
    Json parsed;
    if (!trimmed.empty()) {
      if (json::try_parse(trimmed, &parsed) && parsed.is_object()) {
        base = std::move(parsed);
      } else if (const auto brace = trimmed.find('{'); brace != std::string::npos) {
        if (json::try_parse(std::string_view(trimmed).substr(brace), &parsed) && parsed.is_object())
          base = std::move(parsed);
      }
    }
  }
  // Without a parsed raw object, the data itself becomes the base.
  if (base.is_null()) base = std::move(data);
  // Existing non-empty reads are kept as they are and never rebuilt.
  if (const Json& reads = json::member(base, "reads"); reads.is_array() && !reads.empty()) return base;
  const std::vector<std::string> ids = document_ids(base, request.args);
  if (ids.empty()) return base;
  const std::string project = request.project_id ? text::trim(*request.project_id) : "";
  // A blank or absent project id means there is no folder to read, so no reads are added.
  if (project.empty()) return base;
  const std::string given = request.vault_root ? text::trim(*request.vault_root) : "";
  // A blank or absent vault_root uses the default vault root.
  const Path root = given.empty() ? default_vault_root_path(ctx) : Path(given);
  Json reads = Json::array();
  for (const std::string& id : ids)
    reads.push_back(read_record(root / project / "processed" / id / "structure.json", id));
  base["reads"] = std::move(reads);
  return base;
}

}  // namespace mirn::desktop
