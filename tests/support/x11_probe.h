// Looking at and poking real windows on the test X display (Xvfb): a
// window's place on the screen, a pixel of the screen, a real mouse click
// through XTest. Each call opens its own connection to $DISPLAY.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

// The default screen's size; none without a display.
std::optional<std::pair<int, int>> x11_screen_size();

// The screen's colour at (x, y) as 0xRRGGBB; none without a display.
std::optional<std::uint32_t> x11_pixel(int x, int y);

// Clicks the first button at root point (x, y) inside `window`: the press
// and release go to the deepest child of `window` under the point, through
// the X server. Unlike moving the real pointer, this is immune to other
// test programs' windows on top and to their pointer grabs, and it never
// strays into their windows.
bool x11_click_in(unsigned long window, int x, int y);

// A viewable top-level window whose title (_NET_WM_NAME, else WM_NAME) is
// `title`, looked for until `timeout_sec` pass (real time); none when none
// shows. Its id is the window manager's frame, the window Tk wraps its own in.
std::optional<unsigned long> x11_find_window(const std::string& title, double timeout_sec = 20);

// A connection to $DISPLAY held open for as long as this lives, made once
// the X server answers a round trip (tried until `timeout_sec` pass, real
// time). An X server started without -noreset resets whenever its last
// client leaves, compiling its keymap again, and a client that connects
// meanwhile waits or is refused; Wine's desktop process gives up on a
// display that does not answer in time and leaves its whole session without
// windows. A test whose other clients come and go (Wine's, each probe's own
// connection) holds one so the server never resets under it.
class X11Hold {
 public:
  explicit X11Hold(double timeout_sec = 20);
  ~X11Hold();
  X11Hold(const X11Hold&) = delete;
  X11Hold& operator=(const X11Hold&) = delete;
  bool answered() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
};

// Asks a top-level window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
bool x11_close_window(unsigned long window);

}  // namespace pelbo::testing
