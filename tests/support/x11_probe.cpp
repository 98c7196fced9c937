#include "support/x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace pelbo::testing {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

bool g_quiet_errors_installed = false;

DisplayPtr open_display() {
  if (!g_quiet_errors_installed) {
    // A window that is gone answers BadWindow; that is an answer, not a crash.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    g_quiet_errors_installed = true;
  }
  return DisplayPtr(XOpenDisplay(nullptr));
}

}  // namespace

std::optional<WindowRect> x11_window_rect(unsigned long window) {
  auto d = open_display();
  if (!d) return std::nullopt;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d.get(), window, &attrs)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d.get(), window, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child)) return std::nullopt;
  return WindowRect{x, y, attrs.width, attrs.height, attrs.map_state == IsViewable};
}

std::optional<std::uint32_t> x11_pixel(int x, int y) {
  auto d = open_display();
  if (!d) return std::nullopt;
  XImage* image = XGetImage(d.get(), DefaultRootWindow(d.get()), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<std::uint32_t>(p & 0xFFFFFF);
}

bool x11_click(int x, int y) {
  auto d = open_display();
  if (!d) return false;
  XTestFakeMotionEvent(d.get(), -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(d.get(), 1, False, CurrentTime);
  XSync(d.get(), False);
  return true;
}

}  // namespace pelbo::testing
