/*
 * Recognition clients that turn one page image into an HTRJobResult while charging credits.
 * get_client picks the live stub when the key variable, trimmed, is non-empty, and otherwise the
 * mock. Either client uses the CreditRouter it is given or a MockCreditRouter of its own. Each
 * submit_image checks that the image exists, charges the router, builds a transcript (the mock
 * from a sibling text file or a placeholder, the stub from a fixed message), and job() stamps a
 * prefixed id together with the receipt's credits.
 */
#include "htr/client.h"

#include <cstdlib>

#include "common/errors.h"
#include "common/fs.h"
#include "common/ids.h"
#include "common/paths.h"
#include "common/text.h"
#include "intake/kind.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;

// The job id has twelve characters after the prefix and its underscore.
constexpr std::size_t kJobIdDigits = 12;

void require_image(fs::Env& env, const Path& image_path) {
  if (!env.is_regular_file(image_path)) throw NotFoundError("image not found: " + image_path.string());
}

std::shared_ptr<CreditRouter> or_own(std::shared_ptr<CreditRouter> given) {
  // A null router is replaced by a fresh mock holding its default 100 credits.
  return given ? std::move(given) : std::make_shared<MockCreditRouter>();
}

// The path with its last extension, as intake reads it, replaced by ".txt"
// (appended when the name has none): "scan.tar.gz" gives "scan.tar.txt".
Path text_sibling(const Path& path) {
  const std::string whole = path.string();
  // The extension is read from the file name only, so a dot in a directory name never counts;
  // "dir/scan.jpg" gives "dir/scan.txt".
  const std::string ext = intake::file_extension(paths::file_name(whole));
  return Path(whole.substr(0, whole.size() - ext.size()) + ".txt");
}

HTRJobResult job(std::string_view prefix, std::string transcript, std::string_view mode, const CreditReceipt& receipt) {
  HTRJobResult r;
  r.job_id = ids::short_id(std::string(prefix) + "_", kJobIdDigits);
  r.transcript = std::move(transcript);
  r.mode = std::string(mode);
  // Both credit fields are taken from the receipt, so they match what the router recorded.
  r.credits_charged = receipt.units;
  r.credits_remaining = receipt.balance_after;
  return r;
}

}  // namespace

MockCreditRouter::MockCreditRouter(long long initial_balance) : balance_(initial_balance) {
  // Zero is allowed; such a router refuses every charge.
  if (initial_balance < 0) throw InvalidValueError("initial_balance must be >= 0");
}

CreditReceipt MockCreditRouter::charge(long long units, std::string_view reason) {
  // Units are validated before the balance, so charge(0) on an empty router reports the units
  // error.
  if (units < 1) throw InvalidValueError("units must be >= 1");
  if (balance_ < units) {
    throw InsufficientCreditsError("insufficient credits: need " + std::to_string(units) + ", have " +
                                   std::to_string(balance_));
  }
  // The receipt records the balance before the deduction; from 3, charging 2 gives before 3 and
  // after 1. A failed charge leaves the balance untouched.
  CreditReceipt receipt{units, reason.empty() ? std::string("htr") : std::string(reason), balance_, balance_ - units};
  balance_ -= units;
  return receipt;
}

std::vector<Path> transcript_candidates(const Path& image_path) {
  std::vector<Path> out{text_sibling(image_path)};
  const std::string name = paths::file_name(image_path.string());
  constexpr std::string_view kPrepared = ".prepped.png";
  // The strict length check excludes a name that is only ".prepped.png", which would leave an
  // empty stem.
  if (name.size() > kPrepared.size() && name.ends_with(kPrepared)) {
    const std::string whole = image_path.string();
    out.push_back(text_sibling(Path(whole.substr(0, whole.size() - kPrepared.size()))));
  }
  return out;
}

MockTranskribusClient::MockTranskribusClient(fs::Env& env, std::shared_ptr<CreditRouter> credit_router)
    : env_(env), credits_(or_own(std::move(credit_router))) {}

HTRJobResult MockTranskribusClient::submit_image(const Path& image_path, long long page_limit) {
  // The image and the limit are checked before charging, so neither failure costs credits.
  require_image(env_, image_path);
  if (page_limit < 1) throw InvalidValueError("page_limit must be >= 1");
  // The charge equals page_limit.
  const CreditReceipt receipt = credits_->charge(page_limit, "mock_htr_submit");
  std::optional<std::string> transcript;
  for (const Path& candidate : transcript_candidates(image_path)) {
    if (!env_.is_regular_file(candidate)) continue;
    transcript = text::strip(text::sanitize(env_.read_file(candidate)));
    // The first existing candidate wins even when its text is empty; later candidates are not
    // read.
    break;
  }
  // The placeholder is used only when no candidate file exists.
  if (!transcript) {
    transcript = "[mock HTR transcript] image=" + paths::file_name(image_path.string()) +
                 " \u2014 synthetic placeholder; not a live Transkribus result";
  }
  return job("mock", std::move(*transcript), "mock", receipt);
}

StubLiveTranskribusClient::StubLiveTranskribusClient(fs::Env& env, std::string api_key,
                                                     std::shared_ptr<CreditRouter> credit_router)
    : env_(env), api_key_(std::move(api_key)), credits_(or_own(std::move(credit_router))) {
  // get_client only passes a trimmed non-empty key, so this error arises only from direct
  // construction.
  if (api_key_.empty()) throw InvalidValueError(std::string(ENV_API_KEY) + " is empty");
}

HTRJobResult StubLiveTranskribusClient::submit_image(const Path& image_path, long long page_limit) {
  require_image(env_, image_path);
  // The stub has no page_limit check of its own; the router's "units must be >= 1" error surfaces
  // instead.
  const CreditReceipt receipt = credits_->charge(page_limit, "live_stub_htr_submit");
  // The key stays in memory: no request leaves the machine.
  return job("stub",
             "[live_stub HTR] key_present=yes image=" + paths::file_name(image_path.string()) +
                 " \u2014 Transkribus REST not wired in v1; mock-shaped transcript only",
             "live_stub", receipt);
}

std::unique_ptr<HTRClient> get_client(fs::Env& env, std::shared_ptr<CreditRouter> credit_router) {
  static_assert(!LLM_NAS_IN_V1, "no language model reads a page in this version");
  // The variable is read on each call, so a change to it between calls switches the client.
  const char* raw = std::getenv(std::string(ENV_API_KEY).c_str());
  std::string key = raw ? text::strip(raw) : std::string();
  if (!key.empty()) return std::make_unique<StubLiveTranskribusClient>(env, std::move(key), std::move(credit_router));
  return std::make_unique<MockTranskribusClient>(env, std::move(credit_router));
}

}  // namespace mirn::htr
