/*
 * Checks round_decimal against the strings Python prints for round(value, places), using
 * json::format_float to print the results.
 */
#include "common/decimal.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/json.h"

namespace mirn {
namespace {

TEST(RoundDecimal, RoundsTheExactBinaryValueHalfToEven) {
  struct Case {
    double value;
    int places;
    const char* printed;  // as Python prints round(value, places)
  };
  const Case cases[] = {
      {2.675, 2, "2.67"},  // the double lies below 2.675
      {0.125, 2, "0.12"},  // exact half: to even
      {0.375, 2, "0.38"},  // exact half: to even
      {2.5, 0, "2.0"},         {3.5, 0, "4.0"},       {1.0 / 3.0, 6, "0.333333"}, {2.0 / 3.0, 6, "0.666667"},
      {0.0000049, 6, "5e-06"}, {0.0000004, 6, "0.0"}, {-0.0000004, 6, "-0.0"},    {12.0 / 7.0, 2, "1.71"},
      {1e300, 2, "1e+300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // Comparing printed strings checks both the rounding and that the result's shortest digits
    // match Python's, such as 5e-06 and -0.0.
    EXPECT_EQ(json::format_float(round_decimal(c.value, c.places)), c.printed);
  }
  // Non-finite values come back unchanged.
  EXPECT_TRUE(std::isnan(round_decimal(std::numeric_limits<double>::quiet_NaN(), 2)));
  EXPECT_EQ(round_decimal(-std::numeric_limits<double>::infinity(), 2), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace mirn
