// Synthetic mouse and keyboard input. Keys are named by Windows virtual-key
// codes on every backend. Each call returns empty on success, else a short
// name of the kind of failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbo::platform {

enum class MouseButton { left, right, middle };

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual std::string move_cursor(int x, int y) = 0;
  virtual std::string mouse_button(MouseButton button, bool down) = 0;
  // Wheel units (120 a notch): positive is up for the vertical wheel and
  // right for the horizontal one.
  virtual std::string wheel(bool horizontal, int units) = 0;
  virtual std::string key(int virtual_key, bool down) = 0;
  // The virtual key that the current keyboard layout gives an ASCII
  // character, without its shift state; none when no key types it.
  virtual std::optional<int> key_for_char(char c) = 0;
  // Types one character given as its UTF-16 code units: all pressed in
  // order, then all released in order.
  virtual std::string unicode_char(std::u16string_view units) = 0;
};

InputDevice& system_input();

}  // namespace pelbo::platform
