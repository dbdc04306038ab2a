/*
 * Exercises BudgetTracker against a clock that the test moves by hand, so elapsed time is exact.
 * It covers the request cap, the JSON snapshot and its rounding, the minute limit, and a
 * zero-minute budget that fails at once.
 */
#include "portal_fs/budget.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace mirn::portal {
namespace {

class HandClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return at; }
  std::chrono::steady_clock::time_point at{};
};

TEST(BudgetTracker, ChargesUntilTheRequestsRunOut) {
  HandClock clock;
  BudgetTracker tracker(playbook::TaskBudget{2, 10}, clock);
  tracker.charge_request();
  tracker.charge_request();
  EXPECT_EQ(tracker.requests(), 2);
  try {
    tracker.charge_request();
    FAIL() << "a third request was allowed";
  } catch (const BudgetExceededError& e) {
    EXPECT_STREQ(e.what(), "max_requests exceeded (2/2)");
  }
  // The refused third charge leaves the count at 2, so a charge that throws is not recorded.
  EXPECT_EQ(tracker.requests(), 2);
}

TEST(BudgetTracker, TimeLimitAndRoundedSnapshot) {
  HandClock clock;
  BudgetTracker tracker(playbook::TaskBudget{5, 10}, clock);
  EXPECT_EQ(json::line(tracker.snapshot()),
            R"({"requests": 0, "max_requests": 5, "elapsed_minutes": 0.0, "max_minutes": 10})");
  // 6 ms is 6 / 60000 = 0.0001 minutes, so the rounded snapshot must still show a nonzero value.
  clock.at += std::chrono::milliseconds(6);  // 0.0001 minutes
  EXPECT_EQ(json::compact(tracker.snapshot()["elapsed_minutes"]), "0.0001");
  clock.at += std::chrono::minutes(10);
  try {
    tracker.check();
    FAIL() << "ten minutes passed unnoticed";
  } catch (const BudgetExceededError& e) {
    // Elapsed is now 10 minutes plus 6 ms, 10.0001 minutes, which the message prints with two
    // decimals as 10.00.
    EXPECT_STREQ(e.what(), "max_minutes exceeded (10.00/10)");
  }
  BudgetTracker none(playbook::TaskBudget{5, 0}, clock);
  // With a zero-minute limit, an elapsed time of 0 already counts as exceeded.
  EXPECT_THROW(none.check(), BudgetExceededError);
}

}  // namespace
}  // namespace mirn::portal
