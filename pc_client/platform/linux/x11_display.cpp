#include "platform/linux/x11_display.h"

namespace pelbo::platform::x11 {

namespace {
std::mutex& connection_mutex() {
  static auto* m = new std::mutex;  // never destroyed: used by static backends at exit
  return *m;
}
Display*& connection() {
  static Display* d = nullptr;
  return d;
}
bool trapped_error = false;

int record_error(Display*, XErrorEvent*) {
  trapped_error = true;
  return 0;
}
}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  XSync(display_, False);
  trapped_error = false;
  previous_ = XSetErrorHandler(record_error);
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return trapped_error;
}

Session::Session() : lock_(connection_mutex()) {
  Display*& d = connection();
  if (!d) d = XOpenDisplay(nullptr);
  display = d;
}

std::vector<Rect> screen_rects(Display* display) {
  std::vector<Rect> rects;
  int left = 0;
  for (int i = 0; i < ScreenCount(display); ++i) {
    Screen* s = ScreenOfDisplay(display, i);
    rects.push_back({left, 0, WidthOfScreen(s), HeightOfScreen(s)});
    left += WidthOfScreen(s);
  }
  return rects;
}

}  // namespace pelbo::platform::x11
