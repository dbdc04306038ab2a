// One derived key held in memory for a limited time, so that a long-lived
// caller can open several envelopes after one derivation. The key and the
// moment of unlocking are never printed or serialised.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "vault/crypto.h"

namespace mirn::vault {

inline constexpr int SESSION_TTL_SECONDS = 900;

class VaultSession {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit VaultSession(std::string project_id, int ttl_seconds = SESSION_TTL_SECONDS, Now now = Clock::now);

  // Derives the key (the default parameters when none are given).
  void unlock(std::string_view passphrase, std::string_view salt,
              const std::optional<KdfParams>& params = std::nullopt);
  void lock();
  // An expired session forgets its key here.
  bool is_unlocked();
  // CryptoError "session locked or expired (15 min TTL)" unless unlocked.
  const SecretKey& get_key();
  // Opens an envelope with the held key; failures other than a locked
  // session are CryptoError "wrong key or corrupted envelope".
  Json decrypt_with_session(const Json& envelope);

  const std::string& project_id() const { return project_id_; }
  int ttl_seconds() const { return ttl_seconds_; }

 private:
  std::string project_id_;
  int ttl_seconds_;
  Now now_;
  SecretKey key_;
  std::optional<Clock::time_point> unlocked_at_;
};

}  // namespace mirn::vault
