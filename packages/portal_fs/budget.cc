/*
 * Tracks the allowance of one run: requests counted against max_requests, and time measured
 * against a deadline. The constructor takes the start time from the injected clock, or from the
 * steady clock when none is given, and fixes the deadline once. check tests the request count
 * first, then the current time against the deadline. charge_request checks before counting, so a
 * request that would go over the limit is refused and never counted. snapshot reports the count,
 * the limits and the rounded elapsed minutes.
 */
#include "portal_fs/budget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mirn::portal {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

// One shared instance, created on first use and kept for the rest of the program.
const MonotonicClock& MonotonicClock::steady() {
  static const SteadyClock kClock;
  return kClock;
}

BudgetTracker::BudgetTracker(playbook::TaskBudget budget, const MonotonicClock* clock)
    : budget_(budget), clock_(clock), start_(now()) {
  using std::chrono::steady_clock;
  // A limit past what the clock can hold is never reached.
  const auto room = std::chrono::duration_cast<std::chrono::minutes>(steady_clock::time_point::max() - start_);
  // A negative max_minutes counts as 0, which puts the deadline at the start itself.
  const long long minutes = std::max<long long>(budget.max_minutes, 0);
  // Adding minutes past the clock's maximum would overflow, so such a limit becomes the maximum
  // time point, which is never reached.
  deadline_ = minutes >= room.count() ? steady_clock::time_point::max() : start_ + std::chrono::minutes(minutes);
}

double BudgetTracker::elapsed_minutes() const { return std::chrono::duration<double>(now() - start_).count() / 60.0; }

void BudgetTracker::check() const {
  // With max_requests 0 the first check already throws "(0/0)".
  if (requests_ >= budget_.max_requests) {
    throw BudgetExceededError("max_requests exceeded (" + std::to_string(requests_) + "/" +
                              std::to_string(budget_.max_requests) + ")");
  }
  const auto at = now();
  // With max_minutes 0 the deadline is the start, so the first check fails at once unless the
  // clock has gone backwards.
  if (at >= deadline_) {
    const double elapsed = std::chrono::duration<double>(at - start_).count() / 60.0;
    char shown[64];
    // Two decimals, so 10 minutes 30 seconds shows as "10.50".
    std::snprintf(shown, sizeof shown, "%.2f", elapsed);
    throw BudgetExceededError("max_minutes exceeded (" + std::string(shown) + "/" +
                              std::to_string(budget_.max_minutes) + ")");
  }
}

void BudgetTracker::charge_request() {
  // Checking first means the request that reaches the limit is refused without being added.
  check();
  ++requests_;
}

Json BudgetTracker::snapshot() const {
  return Json{{"requests", requests_},
              {"max_requests", budget_.max_requests},
              {"elapsed_minutes", std::round(elapsed_minutes() * 10000.0) / 10000.0},
              {"max_minutes", budget_.max_minutes}};
}

}  // namespace mirn::portal
