// Recognition clients and their credits. The mock client is the default and
// needs neither network nor key; the live stub, chosen when
// TRANSKRIBUS_API_KEY holds a key, proves the switch to the live service but
// sends nothing. Both charge an in-memory credit router that lives for one
// recognition call. No language model ever reads a page.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"

namespace mirn::htr {

inline constexpr std::string_view PACKAGE = "htr";
inline constexpr std::string_view ENV_API_KEY = "TRANSKRIBUS_API_KEY";
inline constexpr bool LLM_NAS_IN_V1 = false;
inline constexpr std::string_view PROVIDER = "transkribus";

struct HTRJobResult {
  std::string job_id;
  std::string transcript;
  std::string mode;  // "mock" or "live_stub"
  std::string provider = std::string(PROVIDER);
  long long credits_charged = 1;
  std::optional<long long> credits_remaining;
};

struct CreditReceipt {
  long long units = 0;
  std::string reason;
  long long balance_before = 0;
  long long balance_after = 0;
};

// A charge that the balance cannot cover: a run-time failure, not a fault of
// the input, so it is reported like any unexpected one.
class InsufficientCreditsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CreditRouter {
 public:
  virtual ~CreditRouter() = default;
  // InvalidValueError "units must be >= 1"; InsufficientCreditsError.
  virtual CreditReceipt charge(long long units = 1, std::string_view reason = {}) = 0;
  virtual long long balance() const = 0;
};

class MockCreditRouter : public CreditRouter {
 public:
  // InvalidValueError "initial_balance must be >= 0".
  explicit MockCreditRouter(long long initial_balance = 100);
  CreditReceipt charge(long long units = 1, std::string_view reason = {}) override;
  long long balance() const override { return balance_; }

 private:
  long long balance_;
};

class HTRClient {
 public:
  virtual ~HTRClient() = default;
  // NotFoundError "image not found: <path>" for anything but an existing file.
  virtual HTRJobResult submit_image(const std::filesystem::path& image_path, long long page_limit = 1) = 0;
};

// The client keeps the router it is given (shared with the caller, who may
// read its balance), else one of its own with 100 credits.
class MockTranskribusClient : public HTRClient {
 public:
  explicit MockTranskribusClient(fs::Env& env, std::shared_ptr<CreditRouter> credit_router = nullptr);
  // The transcript is the trimmed text of the first sibling text file that
  // exists (scan.jpg.prepped.png looks for scan.jpg.prepped.txt, then
  // scan.txt), else a synthetic placeholder naming the image.
  HTRJobResult submit_image(const std::filesystem::path& image_path, long long page_limit = 1) override;

 private:
  fs::Env& env_;
  std::shared_ptr<CreditRouter> credits_;
};

class StubLiveTranskribusClient : public HTRClient {
 public:
  // InvalidValueError "TRANSKRIBUS_API_KEY is empty". The key is only held:
  // never sent, logged, printed or written.
  StubLiveTranskribusClient(fs::Env& env, std::string api_key, std::shared_ptr<CreditRouter> credit_router = nullptr);
  HTRJobResult submit_image(const std::filesystem::path& image_path, long long page_limit = 1) override;

 private:
  fs::Env& env_;
  std::string api_key_;
  std::shared_ptr<CreditRouter> credits_;
};

// The live stub when TRANSKRIBUS_API_KEY, trimmed, is non-empty; else the mock.
// The client reads through env.
std::unique_ptr<HTRClient> get_client(fs::Env& env, std::shared_ptr<CreditRouter> credit_router = nullptr);

// The text files a mock transcript may come from, in the order they are tried.
std::vector<std::filesystem::path> transcript_candidates(const std::filesystem::path& image_path);

}  // namespace mirn::htr
