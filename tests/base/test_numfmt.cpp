#include <gtest/gtest.h>

#include "base/numfmt.h"

using namespace pelbo;

TEST(NumFmt, HalvesGoToEvenOnTheExactValue) {
  struct Case {
    double x;
    int digits;
    std::string text;
  } cases[] = {
      {2.5, 0, "2"},   {3.5, 0, "4"},      {0.15, 1, "0.1"},  // 0.15 is just below a half
      {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {1.0005, 3, "1.000"},
      {-0.0004, 3, "0.000"}, {1234.5678, 1, "1234.6"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.x, c.digits), c.text) << c.x;
  EXPECT_EQ(round_half_even(2.5), 2.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  EXPECT_EQ(round_half_even(0.1234567, 3), 0.123);
  EXPECT_EQ(round_half_even(2.675, 2), 2.67);
}

TEST(NumFmt, FloatReprAlwaysShowsAFloat) {
  struct Case {
    double x;
    std::string text;
  } cases[] = {
      {1.0, "1.0"},     {2.0, "2.0"},       {1.5, "1.5"},         {0.1, "0.1"},   {100.0, "100.0"},
      {1e-5, "1e-05"},  {0.0001, "0.0001"}, {1e16, "1e+16"},      {123456789012345.0, "123456789012345.0"},
      {-0.5, "-0.5"},   {0.0, "0.0"},       {1.25e22, "1.25e+22"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_float_text(c.x), c.text) << c.text;
}
