/*
 * Formats Unix times as UTC and local date strings and supplies the wall clock behind
 * Clock::system. UTC stamps go through gmtime_r and format, which takes the text after the seconds
 * as a suffix, so the microsecond variants reuse it with a fraction. Local dates go through
 * localtime_r and ymd. local_date_after_days does its arithmetic on calendar days with std::chrono
 * rather than on seconds.
 */
#include "common/clock.h"

#include <sys/time.h>

#include <chrono>
#include <cstdio>

namespace mirn::clock {
namespace {

std::string format(const std::tm& tm, const char* suffix) {
  char buf[96];
  // struct tm counts years from 1900 and months from 0, hence the corrections.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, suffix);
  return buf;
}

std::tm utc(std::time_t t) {
  std::tm tm{};
  // gmtime_r fills the caller's struct rather than a shared one, so concurrent calls do not
  // overwrite each other.
  gmtime_r(&t, &tm);
  return tm;
}

std::string ymd(int year, unsigned month, unsigned day) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}
class SystemClock final : public Clock {
 public:
  Instant instant() const override {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return Instant{tv.tv_sec, static_cast<long>(tv.tv_usec)};
  }
};

}  // namespace

const Clock& Clock::system() {
  // Built on the first call and shared afterwards; initialising a function-local static is
  // thread-safe.
  static const SystemClock clock;
  return clock;
}

std::string utc_iso(std::time_t t) { return format(utc(t), "+00:00"); }
std::string utc_z(std::time_t t) { return format(utc(t), "Z"); }

std::string local_date(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return ymd(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
}

std::string local_date_after_days(int days, std::time_t from) {
  std::tm tm{};
  localtime_r(&from, &tm);
  namespace c = std::chrono;
  // Rebuilding the local date as sys_days drops the time of day and the zone, so days are counted
  // on the calendar: 1 January plus 90 is 1 April in 2026, whatever the clocks did in March.
  const c::sys_days today = c::year{tm.tm_year + 1900} / c::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                            c::day{static_cast<unsigned>(tm.tm_mday)};
  const c::year_month_day later{today + c::days{days}};
  return ymd(static_cast<int>(later.year()), static_cast<unsigned>(later.month()), static_cast<unsigned>(later.day()));
}

std::string utc_compact(std::time_t t) {
  const std::tm tm = utc(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

std::string utc_compact_micro(const Instant& at) {
  const std::tm tm = utc(at.seconds);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, at.micros);
  return buf;
}

std::string utc_iso_micro(const Instant& at) {
  // A zero fraction gives the whole-second form; otherwise %06ld pads 42 microseconds to .000042.
  if (at.micros == 0) return utc_iso(at.seconds);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06ld+00:00", at.micros);
  return format(utc(at.seconds), fraction);
}

}  // namespace mirn::clock
