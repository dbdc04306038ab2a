// Rounding to a number of decimal places as Python's round(x, n) does it:
// the exact binary value rounded half to even, so that 2.675 gives 2.67 (its
// double lies just below) and the result prints with the same digits.
#pragma once

namespace mirn {

// NaN and the infinities come back unchanged; places may be 0 or more.
double round_decimal(double value, int places);

}  // namespace mirn
