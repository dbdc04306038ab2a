#include "common/decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mirn {

double round_decimal(double value, int places) {
  if (!std::isfinite(value)) return value;
  // printf rounds the exact binary value correctly; reading its digits back
  // gives the nearest double to the rounded decimal.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", places < 0 ? 0 : places, value);
  return std::strtod(buf, nullptr);
}

}  // namespace mirn
