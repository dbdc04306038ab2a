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

}  // namespace mirn::clock
