// Looking at and poking real windows on the test X display (Xvfb): a
// window's place on the screen, a pixel of the screen, a real mouse click
// through XTest. Each call opens its own connection to $DISPLAY.
#pragma once

#include <cstdint>
#include <optional>

namespace pelbo::testing {

struct WindowRect {
  int x = 0;  // root coordinates of the window's top-left corner
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// None when the window does not exist (any more) or there is no display.
std::optional<WindowRect> x11_window_rect(unsigned long window);

// The screen's colour at (x, y) as 0xRRGGBB; none without a display.
std::optional<std::uint32_t> x11_pixel(int x, int y);

// Moves the pointer to (x, y) and clicks the first button.
bool x11_click(int x, int y);

}  // namespace pelbo::testing
