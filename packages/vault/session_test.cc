/*
 * The tests drive VaultSession with a FakeClock whose time they move by hand. They check the ttl
 * boundary, and that expiry and lock discard the key rather than just marking it stale. They also
 * check that decrypt_with_session refuses while locked and turns any damaged envelope member into
 * one CryptoError message.
 */
#include "vault/session.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "vault/envelope_testing.h"

namespace mirn::vault {
namespace {

using std::chrono::seconds;

const KdfParams kCheap{64, 1, 1};
const std::string kSalt(16, '\x5a');  // the salt seal_envelope uses

struct FakeClock {
  VaultSession::Clock::time_point now{};
  VaultSession::Now fn() {
    // The lambda captures this, so the FakeClock must outlive the session holding the function;
    // each test keeps both in the same scope.
    return [this] { return now; };
  }
};

// Returns the CryptoError text, or "unlocked" when get_key succeeds, so a test compares a single
// string.
std::string locked_message(VaultSession& s) {
  try {
    s.get_key();
  } catch (const CryptoError& e) {
    return e.what();
  }
  return "unlocked";
}

TEST(VaultSession, ExpiresAfterItsTimeToLiveAndForgetsTheKey) {
  FakeClock clock;
  VaultSession session("rossi", SESSION_TTL_SECONDS, clock.fn());
  EXPECT_FALSE(session.is_unlocked());
  EXPECT_EQ(locked_message(session), "session locked or expired (15 min TTL)");

  session.unlock("pw", kSalt, kCheap);
  // Exactly at the ttl the session is still open, because expiry needs strictly more than 900
  // seconds.
  clock.now += seconds(900);
  EXPECT_TRUE(session.is_unlocked());
  EXPECT_EQ(session.get_key().size(), KEY_LEN);

  clock.now += seconds(1);
  EXPECT_FALSE(session.is_unlocked());
  clock.now -= seconds(2);  // the key is gone, not merely out of date
  EXPECT_EQ(locked_message(session), "session locked or expired (15 min TTL)");
}

TEST(VaultSession, LockForgetsTheKey) {
  FakeClock clock;
  VaultSession session("rossi", SESSION_TTL_SECONDS, clock.fn());
  session.unlock("pw", kSalt, kCheap);
  session.lock();
  EXPECT_FALSE(session.is_unlocked());
  EXPECT_EQ(locked_message(session), "session locked or expired (15 min TTL)");
}

TEST(VaultSession, OpensEnvelopesWithTheHeldKey) {
  const Json env = independent::seal_envelope(R"({"a":{"value":"1234"}})", "pw", "rossi");
  FakeClock clock;
  VaultSession session("rossi", SESSION_TTL_SECONDS, clock.fn());
  try {
    session.decrypt_with_session(env);
    ADD_FAILURE() << "opened while locked";
  } catch (const CryptoError& e) {
    EXPECT_STREQ(e.what(), "session locked or expired (15 min TTL)");
  }
  // The salt is the one the envelope was sealed with, so the derived key opens env.
  session.unlock("pw", kSalt, kCheap);
  EXPECT_EQ(session.decrypt_with_session(env)["a"]["value"], "1234");

  // Each member is damaged in turn, and each must give the generic message, not another exception.
  for (const char* member : {"ct", "nonce", "aad"}) {
    Json damaged = env;
    damaged[member] = "AAAA";
    try {
      session.decrypt_with_session(damaged);
      ADD_FAILURE() << member;
    } catch (const CryptoError& e) {
      EXPECT_STREQ(e.what(), "wrong key or corrupted envelope") << member;
    }
  }
}

}  // namespace
}  // namespace mirn::vault
