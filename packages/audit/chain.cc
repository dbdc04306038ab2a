#include "audit/chain.h"

#include "common/clock.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::audit {
namespace {

// Lines as a text-mode file reader sees them: LF, CRLF and CR end a line.
template <typename Fn>
void for_each_line(std::string_view bytes, Fn&& fn) {
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    if (!fn(++number, bytes.substr(start, stop - start))) return;
    if (end == std::string_view::npos) return;
    start = end + ((bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1);
  }
}

bool is_blank(std::string_view line) {
  for (unsigned char c : line) {
    if (c >= 0x80) return text::strip(line).empty();  // rare: non-ASCII blanks
    if (!text::is_space(c)) return false;
  }
  return true;
}

std::string previous_hash(fs::Env& env, const std::filesystem::path& log) {
  const auto bytes = env.read_file_if_exists(log);
  if (!bytes || bytes->empty()) return GENESIS_HASH;
  std::string_view last;
  for_each_line(*bytes, [&](std::size_t, std::string_view line) {
    if (!is_blank(line)) last = line;
    return true;
  });
  if (last.empty()) return GENESIS_HASH;
  Json record;
  if (!json::try_parse(text::strip(last), &record) || !record.is_object()) return GENESIS_HASH;
  const auto it = record.find("hash");
  if (it == record.end() || !json::truthy(*it)) return GENESIS_HASH;
  return text_form(*it);
}

}  // namespace

std::string record_hash(std::string_view prev_hash, const Json& record_without_hash) {
  hash::Sha256 h;
  h.update(prev_hash);
  h.update(json::compact(record_without_hash));
  return h.hex_digest();
}

Json append_event(fs::Env& env, const clock::Clock& clock, const std::filesystem::path& log, const std::string& actor,
                  const std::string& event, const std::string& object, const Json& extra) {
  env.create_dirs(log.parent_path());
  const std::string prev = previous_hash(env, log);
  Json record = Json::object();
  record["ts"] = clock::utc_iso(clock.now());
  record["actor"] = actor;
  record["event"] = event;
  record["object"] = object;
  record["prev_hash"] = prev;
  if (extra.is_object())
    for (const auto& [key, value] : extra.items()) record[key] = value;
  record["hash"] = record_hash(prev, record);
  env.append(log, json::compact(record) + "\n");
  return record;
}

VerifyResult verify_log(fs::Env& env, const std::filesystem::path& log) {
  VerifyResult result;
  const auto bytes = env.read_file_if_exists(log);
  if (!bytes || bytes->empty()) {
    result.ok = true;
    return result;
  }
  std::string expected = GENESIS_HASH;
  auto fail = [&](std::size_t n, const std::string& why) {
    result.error = "line " + std::to_string(n) + ": " + why;
    return false;
  };
  bool ok = true;
  for_each_line(*bytes, [&](std::size_t n, std::string_view line) {
    if (is_blank(line)) return true;
    Json record;
    std::string parse_error;
    if (!json::try_parse(line, &record, &parse_error)) return ok = fail(n, "invalid JSON: " + parse_error);
    if (!record.is_object()) return ok = fail(n, "event is not a JSON object");
    const auto prev_it = record.find("prev_hash");
    const std::string prev = prev_it == record.end() ? "" : text_form(*prev_it);
    if (prev != expected) return ok = fail(n, "prev_hash mismatch (expected " + expected + ", got " + prev + ")");
    const auto hash_it = record.find("hash");
    if (hash_it == record.end() || !json::truthy(*hash_it)) return ok = fail(n, "missing hash");
    const std::string stored = text_form(*hash_it);
    record.erase("hash");
    const std::string recomputed = record_hash(prev, record);
    if (recomputed != stored)
      return ok = fail(n, "hash mismatch (stored " + stored + ", recomputed " + recomputed + ")");
    expected = stored;
    ++result.events;
    return true;
  });
  result.ok = ok;
  return result;
}

}  // namespace mirn::audit
