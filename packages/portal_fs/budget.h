// The allowance of one portal run: requests charged against the task's
// budget, and the minutes since the run began on a monotonic clock.
#pragma once

#include <chrono>
#include <string>

#include "common/errors.h"
#include "common/json.h"
#include "playbook/tasks.h"

namespace mirn::portal {

// A limit of the allowance was reached; the message names it.
class BudgetExceededError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

// The monotonic time source; tests hand in one they move by hand.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  static const MonotonicClock& steady();
};

class BudgetTracker {
 public:
  // Without a clock, the steady clock read directly (no virtual call in the
  // charge path).
  explicit BudgetTracker(playbook::TaskBudget budget, const MonotonicClock* clock = nullptr);
  BudgetTracker(playbook::TaskBudget budget, const MonotonicClock& clock) : BudgetTracker(budget, &clock) {}
  static BudgetTracker from_task_budget(const playbook::TaskBudget& budget) { return BudgetTracker(budget); }

  const playbook::TaskBudget& budget() const { return budget_; }
  long long requests() const { return requests_; }
  double elapsed_minutes() const;
  // BudgetExceededError "max_requests exceeded (0/0)" or
  // "max_minutes exceeded (10.00/10)".
  void check() const;
  // check(), then one more request.
  void charge_request();
  // requests, max_requests, elapsed_minutes (4 places), max_minutes.
  Json snapshot() const;

 private:
  playbook::TaskBudget budget_;
  long long requests_ = 0;
  std::chrono::steady_clock::time_point now() const {
    return clock_ != nullptr ? clock_->now() : std::chrono::steady_clock::now();
  }

  const MonotonicClock* clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point deadline_;  // start + max_minutes, clamped
};

}  // namespace mirn::portal
