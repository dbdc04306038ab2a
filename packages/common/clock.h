// Time stamps of the engine's records.
#pragma once

#include <ctime>
#include <string>

namespace mirn::clock {

// UTC, whole seconds, zero offset: 2026-03-01T09:15:02+00:00.
std::string utc_now_iso();
std::string utc_iso(std::time_t t);
// UTC, whole seconds, trailing Z: 2026-03-01T09:15:02Z.
std::string utc_now_z();
// Local calendar date: 2026-03-01.
std::string local_today();
std::string local_date(std::time_t t);
// The local calendar date that many days after today's, counted in calendar
// days (a day-light saving change does not shift it).
std::string local_date_after_days(int days, std::time_t from = std::time(nullptr));

// One reading of the clock to microseconds, for stamps that must agree.
struct Instant {
  std::time_t seconds = 0;
  long micros = 0;
};
Instant now_instant();
// 20260301T091502.000042Z
std::string utc_compact_micro(const Instant& at);
// 2026-03-01T09:15:02.000042+00:00; the fraction is left out when it is zero.
std::string utc_iso_micro(const Instant& at);

}  // namespace mirn::clock
