// Fake screen and input backends: a desktop of chosen monitors whose grabs
// are plain colours, and an input device that records every call.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/screen.h"

namespace pelbo::testing {

class FakeScreen final : public platform::ScreenSource {
 public:
  // Monitors in enumeration order; `primary` is one of them (by index).
  explicit FakeScreen(std::vector<platform::Rect> monitors, size_t primary = 0);

  std::vector<platform::Rect> monitors() override { return monitors_; }
  platform::Rect primary() override { return monitors_.at(primary_); }
  platform::Rect virtual_desktop() override;
  std::optional<platform::Point> cursor_pos() override { return cursor; }
  std::string grab(const platform::Rect& area, RgbaImage& out) override;

  std::optional<platform::Point> cursor;
  // Areas whose grab fails.
  std::vector<platform::Rect> failing;
  // Every area asked for, in order.
  std::vector<platform::Rect> grabbed;
  // The colour of each grabbed pixel (R, G, B, A).
  uint8_t fill[4] = {10, 20, 30, 255};

 private:
  std::vector<platform::Rect> monitors_;
  size_t primary_;
};

class FakeInput final : public platform::InputDevice {
 public:
  std::string move_cursor(int x, int y) override;
  std::string mouse_button(platform::MouseButton button, bool down) override;
  std::string wheel(bool horizontal, int units) override;
  std::string key(int virtual_key, bool down) override;
  std::optional<int> key_for_char(char c) override;
  std::string unicode_char(std::u16string_view units) override;

  // "move 10 20", "down left", "up right", "wheel v -120", "key 17 down",
  // "key 17 up", "unicode 0068", "unicode d83d de00".
  std::vector<std::string> calls;
  // Calls starting with this text fail with "fake failure".
  std::string fail_on;

 private:
  std::string record(std::string call);
};

}  // namespace pelbo::testing
