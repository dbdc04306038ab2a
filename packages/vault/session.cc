/*
 * A session holds at most one derived key and the moment it was derived, read from an injected
 * clock so that expiry can be tested. is_unlocked checks expiry lazily and wipes the key once the
 * ttl has passed. get_key and decrypt_with_session both go through it, so they never use an
 * expired key.
 */
#include "vault/session.h"

#include "common/errors.h"

namespace mirn::vault {

VaultSession::VaultSession(std::string project_id, int ttl_seconds, Now now)
    : project_id_(std::move(project_id)), ttl_seconds_(ttl_seconds), now_(std::move(now)) {}

void VaultSession::unlock(std::string_view passphrase, std::string_view salt, const std::optional<KdfParams>& params) {
  // Unlocking again replaces the key and restarts the ttl.
  key_ = derive_key(passphrase, salt, params.value_or(KdfParams{}));
  unlocked_at_ = now_();
}

void VaultSession::lock() {
  key_.wipe();
  unlocked_at_.reset();
}

bool VaultSession::is_unlocked() {
  if (key_.empty() || !unlocked_at_) return false;
  // Expiry is strict: with a 900 s ttl the key still works exactly 900 s after unlocking and is
  // wiped at 901 s.
  if (now_() - *unlocked_at_ > std::chrono::seconds(ttl_seconds_)) {
    lock();
    return false;
  }
  return true;
}

const SecretKey& VaultSession::get_key() {
  if (!is_unlocked()) throw CryptoError("session locked or expired (15 min TTL)");
  return key_;
}

Json VaultSession::decrypt_with_session(const Json& envelope) {
  const SecretKey& key = get_key();
  // Any std::exception from sealed_parts or open_sealed becomes the same message, so a wrong key
  // and damaged data look alike.
  try {
    return open_sealed(key, sealed_parts(envelope));
  } catch (const std::exception&) {
    throw CryptoError("wrong key or corrupted envelope");
  }
}

}  // namespace mirn::vault
