#include "support/fake_screen.h"

#include <algorithm>
#include <cstdio>

namespace pelbo::testing {

FakeScreen::FakeScreen(std::vector<platform::Rect> monitors, size_t primary)
    : monitors_(std::move(monitors)), primary_(primary) {}

platform::Rect FakeScreen::virtual_desktop() { return platform::bounding_box(monitors_); }

std::string FakeScreen::grab(const platform::Rect& area, RgbaImage& out) {
  grabbed.push_back(area);
  if (std::find(failing.begin(), failing.end(), area) != failing.end()) return "fake grab failure";
  out = RgbaImage(area.width, area.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) std::copy(fill, fill + 4, out.at(x, y));
  return "";
}

std::string FakeInput::record(std::string call) {
  bool fails = !fail_on.empty() && call.rfind(fail_on, 0) == 0;
  calls.push_back(std::move(call));
  return fails ? "fake failure" : "";
}

std::string FakeInput::move_cursor(int x, int y) { return record("move " + std::to_string(x) + " " + std::to_string(y)); }

std::string FakeInput::mouse_button(platform::MouseButton button, bool down) {
  const char* name = button == platform::MouseButton::left ? "left" : button == platform::MouseButton::right ? "right" : "middle";
  return record(std::string(down ? "down " : "up ") + name);
}

std::string FakeInput::wheel(bool horizontal, int units) {
  return record(std::string("wheel ") + (horizontal ? "h " : "v ") + std::to_string(units));
}

std::string FakeInput::key(int virtual_key, bool down) {
  return record("key " + std::to_string(virtual_key) + (down ? " down" : " up"));
}

// A US layout: letters and digits are their own keys, "!" is on "1".
std::optional<int> FakeInput::key_for_char(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  if (c == '!') return '1';
  return std::nullopt;
}

std::string FakeInput::unicode_char(std::u16string_view units) {
  std::string call = "unicode";
  for (char16_t u : units) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " %04x", unsigned(u));
    call += hex;
  }
  return record(call);
}

}  // namespace pelbo::testing
