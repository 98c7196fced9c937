// Rounding and number formatting. Halves go to even, and decimal rounding
// works on the exact binary value (0.15 -> "0.1", 2.5 -> "2").
#pragma once

#include <string>

namespace pelbo {

// Rounds to `digits` decimals, halves to even on the exact binary value.
double round_half_even(double x, int digits = 0);

// Fixed notation with exactly `digits` decimals ("%.*f" with exact rounding).
std::string fixed(double x, int digits);

// The shortest text that reads back as the same double, in the style of a
// float's repr: always with a decimal point or exponent ("2.0", "0.5",
// "1e-05", "1e+16", "inf", "nan").
std::string float_repr(double x);

}  // namespace pelbo
