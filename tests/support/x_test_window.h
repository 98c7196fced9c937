// A small X client for input and capture tests: one window at a chosen
// place, painted in one colour, recording the mouse and key events it gets.
// Needs an X server (DISPLAY); `ok()` is false when none can be reached.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelbo::testing {

struct XEventRecord {
  enum Kind { button_down, button_up, key_down, key_up } kind;
  int x_root = 0;
  int y_root = 0;
  unsigned button = 0;
  unsigned long keysym = 0;  // as the client's keymap reads the key
  char32_t character = 0;    // the character typed, 0 for keys without one
};

class XTestWindow {
 public:
  // `rgb` is the window's colour as 0xRRGGBB. The window is mapped, given
  // the keyboard focus and painted before the constructor returns.
  XTestWindow(int x, int y, int width, int height, unsigned long rgb = 0xffffff);
  ~XTestWindow();
  XTestWindow(const XTestWindow&) = delete;
  XTestWindow& operator=(const XTestWindow&) = delete;

  bool ok() const { return display_ != nullptr && window_ != 0; }

  // Takes the keyboard and pointer so that their events reach this window
  // even when other test programs open windows on the same display; waits
  // up to 5 s while another client holds them. False when that fails.
  bool grab_input();
  // Puts the window on top again.
  void raise();

  // Reads events until `done` holds for the records so far or `seconds`
  // (real time) pass; returns whether `done` held.
  bool wait_for(const std::function<bool(const std::vector<XEventRecord>&)>& done, double seconds = 5.0);

  std::vector<XEventRecord> events;

 private:
  void pump();
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

// The keysym of a Unicode character as X spells it.
unsigned long keysym_of(char32_t c);

}  // namespace pelbo::testing
