#include "tk/color.h"

#include <algorithm>
#include <cmath>

namespace pelbo {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

Rgb _rgb(std::string_view color) {
  while (!color.empty() && color.front() == '#') color.remove_prefix(1);
  auto pair = [&](size_t i) { return i + 1 < color.size() ? hex_digit(color[i]) * 16 + hex_digit(color[i + 1]) : 0; };
  return {pair(0), pair(2), pair(4)};
}

std::string hex_color(Rgb c) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (int v : {c.r, c.g, c.b}) {
    v = std::clamp(v, 0, 255);
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

std::string mix(std::string_view a, std::string_view b, double t) {
  Rgb x = _rgb(a), y = _rgb(b);
  auto blend = [t](int p, int q) { return static_cast<int>(std::nearbyint(p + (q - p) * t)); };
  return hex_color({blend(x.r, y.r), blend(x.g, y.g), blend(x.b, y.b)});
}

std::string tint(std::string_view color, double amount, std::string_view base) { return mix(base, color, amount); }

}  // namespace pelbo
