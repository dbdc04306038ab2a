// The assistant's key-value memory: it lives only as long as the engine
// process, split into one namespace per vault, project and session so that
// two sessions never read each other's entries. It refuses anything that
// looks like a full social security number or is marked as an identity
// secret, and asks entries taken from vault content where they came from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/json.h"

namespace mirn::assist {

// A usage failure of the store.
class MemoryKvError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};
// A value the store will not hold.
class MemoryKvRefused : public MemoryKvError {
 public:
  using MemoryKvError::MemoryKvError;
};

struct MemoryEntry {
  std::string key;
  Json value;
  Json provenance;
  bool vault_derived = false;
  std::string ns;  // the namespace text
  std::string stored_at;

  Json to_json() const;  // key, value, provenance, vault_derived, namespace, stored_at
};

// First 16 hex digits of the SHA-256 of the vault root's resolved absolute
// path, so two spellings of one folder share namespaces.
std::string vault_root_hash(const std::filesystem::path& vault_root);
// "<vault hash>:<project>:<session>", ids trimmed; MemoryKvError
// "project_id is required" / "session_id is required".
std::string namespace_key(const std::filesystem::path& vault_root, const std::string& project_id,
                          const std::string& session_id);
// The text the refusal tests read for a value: null empty, texts as they are,
// scalars in their plain form, objects as "name=value" pieces and lists as
// their elements, joined by blanks.
std::string value_as_text(const Json& value);

class MemoryKvSession {
 public:
  MemoryKvSession(const std::filesystem::path& vault_root, const std::string& project_id, const std::string& session_id,
                  const clock::Clock& clock = clock::Clock::system());

  const std::string& ns() const { return ns_; }
  // Stores a copy under the trimmed key, replacing an earlier entry;
  // MemoryKvError for an empty key, MemoryKvRefused for an SSN-like or
  // identity-secret text and for a vault-derived value without provenance.
  MemoryEntry put(const std::string& key, const Json& value, const std::optional<Json>& provenance = std::nullopt,
                  bool vault_derived = false);
  std::optional<MemoryEntry> get(const std::string& key) const;
  // Sorted in code-point order.
  std::vector<std::string> keys() const;
  // The number of entries removed.
  std::size_t clear();

 private:
  std::string hash_;
  std::string project_;
  std::string session_;
  std::string ns_;
  const clock::Clock* clock_;
};

std::size_t clear_session(const std::filesystem::path& vault_root, const std::string& project_id,
                          const std::string& session_id);
// Every namespace of that project under that vault.
std::size_t clear_project_sessions(const std::filesystem::path& vault_root, const std::string& project_id);
// Empties every namespace.
void clear_all();

// Stores "decision:<action>" = {action, outcome} in the session; no vault
// root means the default one.
MemoryEntry record_decision(const std::optional<std::filesystem::path>& vault_root, const std::string& project_id,
                            const std::string& action, const Json& outcome, const std::string& session_id = "pipeline");

}  // namespace mirn::assist
