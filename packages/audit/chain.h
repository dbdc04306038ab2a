// Hash-chained audit log: every record carries the hash of the one before,
// so a removed, inserted, reordered or edited line is found by verify_log.
// Knows nothing of projects.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/fs.h"
#include "common/json.h"

namespace mirn::audit {

inline const std::string GENESIS_HASH(64, '0');

struct VerifyResult {
  bool ok = false;
  std::size_t events = 0;
  std::optional<std::string> error;
};

// SHA-256 of prev_hash followed by the compact JSON of the record without "hash".
std::string record_hash(std::string_view prev_hash, const Json& record_without_hash);

// Appends one record (ts, actor, event, object, prev_hash, extra..., hash) and returns it.
Json append_event(fs::Env& env, const clock::Clock& clock, const std::filesystem::path& log, const std::string& actor,
                  const std::string& event, const std::string& object, const Json& extra = nullptr);

VerifyResult verify_log(fs::Env& env, const std::filesystem::path& log);

}  // namespace mirn::audit
