// Colours as the widget set and the window speak them: "#rrggbb" text, its
// channels, and the two blends every themed element is drawn with.
#pragma once

#include <string>
#include <string_view>

#include "tk/palette.h"

namespace pelbo {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The channels of "#rrggbb" (leading "#" characters skipped); unreadable
// digits read as 0.
Rgb _rgb(std::string_view color);
// "#rrggbb" in lower case from channels (each clamped to 0..255).
std::string hex_color(Rgb c);
// Blends a toward b: each channel a + (b - a) * t, halves to even.
std::string mix(std::string_view a, std::string_view b, double t);
// A dark base tinted with an accent: mix(base, color, amount).
std::string tint(std::string_view color, double amount = 0.16, std::string_view base = CARD);

}  // namespace pelbo
