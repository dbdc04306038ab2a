// One-time confirm tokens for the gated engine operations: issued after the
// user confirmed a dialog, spent by the first request that carries them.
// A token lives in memory for the life of the program and in the per-user
// nonce file for 600 seconds, so that it survives a restart briefly.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "common/json.h"
#include "ipc/context.h"

namespace mirn::desktop {

class ConfirmStore {
 public:
  void insert(const std::string& token);
  // Whether the token was there; it is gone afterwards.
  bool remove(const std::string& token);

 private:
  std::mutex mu_;
  std::set<std::string> tokens_;
};

inline constexpr double kConfirmTokenSeconds = 600;

Path confirm_nonce_file_path(const Context& ctx);
// Token -> issue time in seconds since the epoch. Anything unreadable is empty.
std::map<std::string, double> load_confirm_nonce_map(const Path& path);

// Issues a fresh token into the store and the nonce file. File failures are
// ignored: the token still holds in memory.
std::string issue_confirm_token(const Context& ctx, ConfirmStore& store);

// Spends the request's token (args.confirmToken) from both stores and tells
// whether either held it.
bool consume_confirm_token(const Context& ctx, ConfirmStore& store, const Json& args);

}  // namespace mirn::desktop
