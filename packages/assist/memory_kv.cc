/*
 * Keeps the assistant's key-value memory in one process-wide map from a (vault hash, project,
 * session) triple to that namespace's entries, ordered by key. A MemoryKvSession fixes its triple
 * when built; put trims the key, refuses secret-like text, checks provenance, stamps the time and
 * replaces any earlier entry, while get, keys and clear look up the same triple. The free clear
 * functions remove whole namespaces, and record_decision is a put through a fresh session.
 */
#include "assist/memory_kv.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "common/hash.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/project.h"
#include "common/text.h"
#include "strip/patterns.h"

namespace mirn::assist {
namespace {

// Namespaces are keyed on their parts, never on the joined text: ids that
// hold ":" could otherwise make two namespaces one.
using Space = std::tuple<std::string, std::string, std::string>;
using Entries = std::map<std::string, MemoryEntry>;

// Created on first use and shared by every session in the process.
std::map<Space, Entries>& store() {
  static std::map<Space, Entries> spaces;
  return spaces;
}

// Matched against case-folded text, so both the hyphen and underscore spellings are needed and
// case never matters.
constexpr std::array<std::string_view, 4> kSecretMarkers = {"full-ssn", "identity-secret", "full_ssn",
                                                            "identity_secret"};

std::string required(const std::string& id, const char* message) {
  std::string trimmed = text::strip(id);
  if (trimmed.empty()) throw MemoryKvError(message);
  return trimmed;
}

// Key and value are checked as one text joined by a line feed, so a number split across them, like
// key "id 123" with value "45-6789", is still refused. The SSN test runs first, so text holding
// both gets the SSN message.
void refuse_secrets(const std::string& key, const Json& value) {
  const std::string probe = text::sanitize(key + "\n" + value_as_text(value));
  if (strip::SSN_PATTERN().search(probe)) {
    throw MemoryKvRefused("refused: SSN-like value in memory KV; strip via mirn strip / ai pack first");
  }
  const std::string folded = text::casefold(probe);
  for (const std::string_view marker : kSecretMarkers) {
    if (folded.find(marker) != std::string::npos) {
      throw MemoryKvRefused("refused: identity_secret tier must not enter memory KV without strip");
    }
  }
}

// Plain values keep what was given, absent or null becoming an empty object. Vault-derived ones
// need a non-empty object with a truthy source, path or tier; a missing "ts" is stamped from the
// clock, an existing one kept.
Json checked_provenance(const std::optional<Json>& given, bool vault_derived, const clock::Clock& clock) {
  const bool is_object = given && given->is_object();
  if (!vault_derived) return given && !given->is_null() ? *given : Json::object();
  if (!is_object || given->empty()) {
    throw MemoryKvRefused("refused: vault-derived facts require provenance dict (source path/tier + ts)");
  }
  constexpr std::array<std::string_view, 3> kNames = {"source", "path", "tier"};
  const bool named = std::any_of(kNames.begin(), kNames.end(),
                                 [&](std::string_view k) { return json::truthy(json::member(*given, k)); });
  if (!named) throw MemoryKvRefused("refused: provenance must include source, path, or tier for vault-derived facts");
  Json provenance = *given;
  if (!provenance.contains("ts")) provenance["ts"] = clock::utc_iso(clock.now());
  return provenance;
}

// Removes the namespace as a whole and reports how many entries it held; an unknown namespace
// gives 0.
std::size_t clear_session_parts(const std::string& hash, const std::string& project, const std::string& session) {
  const auto space = store().find(Space{hash, project, session});
  if (space == store().end()) return 0;
  const std::size_t removed = space->second.size();
  store().erase(space);
  return removed;
}

}  // namespace

Json MemoryEntry::to_json() const {
  return Json{{"key", key},      {"value", value},        {"provenance", provenance}, {"vault_derived", vault_derived},
              {"namespace", ns}, {"stored_at", stored_at}};
}

std::string vault_root_hash(const std::filesystem::path& vault_root) {
  const std::filesystem::path resolved = paths::resolve(paths::expand_user(vault_root.string()));
  return hash::sha256_hex(resolved.string()).substr(0, 16);
}

// The project is checked before the session, so with both blank the project message wins; the ":"
// joins only the shown text, while the store keys on the parts.
std::string namespace_key(const std::filesystem::path& vault_root, const std::string& project_id,
                          const std::string& session_id) {
  const std::string project = required(project_id, "project_id is required");
  const std::string session = required(session_id, "session_id is required");
  return vault_root_hash(vault_root) + ":" + project + ":" + session;
}

std::string value_as_text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    std::vector<std::string> pieces;
    for (const auto& [name, member] : value.items()) pieces.push_back(name + "=" + value_as_text(member));
    return text::join(pieces, " ");
  }
  if (value.is_array()) {
    std::vector<std::string> pieces;
    for (const Json& element : value) pieces.push_back(value_as_text(element));
    return text::join(pieces, " ");
  }
  return text_form(value);
}

// namespace_key runs in the initializer, so blank ids throw before anything else is set; the clock
// is held by pointer and must outlive the session.
MemoryKvSession::MemoryKvSession(const std::filesystem::path& vault_root, const std::string& project_id,
                                 const std::string& session_id, const clock::Clock& clock)
    : ns_(namespace_key(vault_root, project_id, session_id)), clock_(&clock) {
  hash_ = vault_root_hash(vault_root);
  project_ = text::strip(project_id);
  session_ = text::strip(session_id);
}

// Checks run key, secrets, provenance, and only then the write, so any refusal leaves the store
// untouched; stored_at and a stamped "ts" come from separate clock reads.
MemoryEntry MemoryKvSession::put(const std::string& key, const Json& value, const std::optional<Json>& provenance,
                                 bool vault_derived) {
  const std::string trimmed = text::strip(key);
  if (trimmed.empty()) throw MemoryKvError("key is required");
  refuse_secrets(trimmed, value);
  MemoryEntry entry{.key = trimmed,
                    .value = value,
                    .provenance = checked_provenance(provenance, vault_derived, *clock_),
                    .vault_derived = vault_derived,
                    .ns = ns_,
                    .stored_at = clock::utc_iso(clock_->now())};
  // Assigning replaces an earlier entry under the same trimmed key and creates the namespace on
  // its first write.
  store()[Space{hash_, project_, session_}][trimmed] = entry;
  return entry;
}

std::optional<MemoryEntry> MemoryKvSession::get(const std::string& key) const {
  const auto space = store().find(Space{hash_, project_, session_});
  if (space == store().end()) return std::nullopt;
  // The lookup key is trimmed like put's, so "fact " finds "fact"; the entry is returned as a
  // copy.
  const auto entry = space->second.find(text::strip(key));
  if (entry == space->second.end()) return std::nullopt;
  return entry->second;
}

std::vector<std::string> MemoryKvSession::keys() const {
  std::vector<std::string> out;
  const auto space = store().find(Space{hash_, project_, session_});
  if (space != store().end()) {
    for (const auto& [key, entry] : space->second) out.push_back(key);
  }
  return out;  // a std::map of UTF-8 keys is already in code-point order
}

std::size_t MemoryKvSession::clear() { return clear_session_parts(hash_, project_, session_); }

std::size_t clear_session(const std::filesystem::path& vault_root, const std::string& project_id,
                          const std::string& session_id) {
  // These ids are only trimmed, not required; blank ones match no namespace, since no session can
  // be built with them, and give 0.
  return clear_session_parts(vault_root_hash(vault_root), text::strip(project_id), text::strip(session_id));
}

std::size_t clear_project_sessions(const std::filesystem::path& vault_root, const std::string& project_id) {
  const std::string hash = vault_root_hash(vault_root);
  const std::string project = text::strip(project_id);
  std::size_t removed = 0;
  for (auto it = store().begin(); it != store().end();) {
    // Parts are compared exactly, so project "p" leaves the namespaces of project "p:x" alone.
    if (std::get<0>(it->first) == hash && std::get<1>(it->first) == project) {
      removed += it->second.size();
      it = store().erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

void clear_all() { store().clear(); }

MemoryEntry record_decision(const std::optional<std::filesystem::path>& vault_root, const std::string& project_id,
                            const std::string& action, const Json& outcome, const std::string& session_id) {
  const std::filesystem::path root = vault_root ? *vault_root : Vault::resolve_root(std::nullopt);
  MemoryKvSession session(root, project_id, session_id);
  // The outcome passes the secret check like any value, and recording the same action again
  // replaces the earlier decision.
  return session.put("decision:" + action, Json{{"action", action}, {"outcome", outcome}},
                     Json{{"source", "assist.decision_memory"}, {"tier", "harness"}});
}

}  // namespace mirn::assist
