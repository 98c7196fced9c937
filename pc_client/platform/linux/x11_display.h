// The Linux backends' one connection to the X server, and the desktop as X
// gives it: each X screen is a monitor, laid out left to right in screen
// order (X has no shared coordinates across screens).
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <vector>

#include "platform/screen.h"

namespace pelbo::platform::x11 {

// Holds the connection's lock for as long as it lives. `display` is null
// when no X server can be reached (it is tried again next time).
class Session {
 public:
  Session();
  Display* display = nullptr;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Catches X protocol errors while it lives (the default handler would end
// the program), restoring the previous handler afterwards.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to answer everything sent so far; true when any
  // request since the trap was set failed.
  bool failed();

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

// The rectangle of every X screen, in screen order.
std::vector<Rect> screen_rects(Display* display);

}  // namespace pelbo::platform::x11
