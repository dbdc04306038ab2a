#include "common/clock.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn::clock {
namespace {

TEST(Clock, MicrosecondStampsOfOneReading) {
  const Instant at{1772356502, 42};  // 2026-03-01T09:15:02.000042Z
  EXPECT_EQ(utc_compact_micro(at), "20260301T091502.000042Z");
  EXPECT_EQ(utc_iso_micro(at), "2026-03-01T09:15:02.000042+00:00");
  EXPECT_EQ(utc_iso_micro({1772356502, 0}), "2026-03-01T09:15:02+00:00");
  EXPECT_EQ(utc_compact_micro({1772356502, 0}), "20260301T091502.000000Z");
  EXPECT_EQ(utc_compact(at.seconds), "20260301T091502Z");
}

TEST(Clock, DaysAfterCountCalendarDaysAcrossDaylightSaving) {
  testing::ScopedEnv tz("TZ", "America/New_York");
  ::tzset();
  // 23:30 on 1 January local time; 90 x 86,400 s later is already 2 April
  // because the clocks went forward in March.
  const std::time_t late_evening = 1767328200;  // 2026-01-02T04:30:00Z
  EXPECT_EQ(local_date(late_evening), "2026-01-01");
  EXPECT_EQ(local_date_after_days(90, late_evening), "2026-04-01");
  EXPECT_EQ(local_date_after_days(0, late_evening), "2026-01-01");
  EXPECT_EQ(local_date_after_days(365, late_evening), "2027-01-01");
}

}  // namespace
}  // namespace mirn::clock
