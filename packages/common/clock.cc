#include "common/clock.h"

#include <cstdio>

namespace mirn::clock {
namespace {

std::string format(const std::tm& tm, const char* suffix) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, suffix);
  return buf;
}

std::tm utc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string utc_iso(std::time_t t) { return format(utc(t), "+00:00"); }
std::string utc_now_iso() { return utc_iso(std::time(nullptr)); }
std::string utc_now_z() { return format(utc(std::time(nullptr)), "Z"); }

std::string local_date(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string local_today() { return local_date(std::time(nullptr)); }

}  // namespace mirn::clock
