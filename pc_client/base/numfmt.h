// Rounding and number formatting. Halves go to even, and decimal rounding
// works on the exact binary value (0.15 -> "0.1", 2.5 -> "2").
#pragma once

#include <string>

namespace pelbo {

// Rounds to `digits` decimals, halves to even on the exact binary value.
double round_half_even(double x, int digits = 0);

// Fixed notation with exactly `digits` decimals ("%.*f" with exact rounding).
std::string fixed(double x, int digits);

// The shortest decimal text that reads back as the same double. Decimal
// exponents -4 to 15 are written in fixed notation with at least one digit
// after the point ("2.0", "0.5", "0.0001"); others in scientific notation
// with a signed exponent of at least two digits ("1e-05", "1.5e+16").
// Infinities and NaN are "inf", "-inf" and "nan"; negative zero "-0.0".
std::string shortest_float_text(double x);

}  // namespace pelbo
