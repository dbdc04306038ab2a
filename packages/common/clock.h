// Time stamps of the engine's records, and the clock they are read from
// (tests hand in a fixed one).
#pragma once

#include <ctime>
#include <string>

namespace mirn::clock {

// One reading of the clock to microseconds, for stamps that must agree.
struct Instant {
  std::time_t seconds = 0;
  long micros = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant instant() const = 0;
  std::time_t now() const { return instant().seconds; }
  // The system's wall clock; the engine's default.
  static const Clock& system();
};

// A clock that always reads the same moment.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::time_t seconds, long micros = 0) : at_{seconds, micros} {}
  Instant instant() const override { return at_; }

 private:
  Instant at_;
};

// UTC, whole seconds, zero offset: 2026-03-01T09:15:02+00:00.
std::string utc_iso(std::time_t t);
// UTC, whole seconds, trailing Z: 2026-03-01T09:15:02Z.
std::string utc_z(std::time_t t);
// Local calendar date: 2026-03-01.
std::string local_date(std::time_t t);
// The local calendar date that many days after the date of from, counted in
// calendar days (a day-light saving change does not shift it).
std::string local_date_after_days(int days, std::time_t from);

// 20260301T091502Z
std::string utc_compact(std::time_t t);
// 20260301T091502.000042Z
std::string utc_compact_micro(const Instant& at);
// 2026-03-01T09:15:02.000042+00:00; the fraction is left out when it is zero.
std::string utc_iso_micro(const Instant& at);

}  // namespace mirn::clock
