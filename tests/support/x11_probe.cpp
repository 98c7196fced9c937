#include "support/x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

std::optional<std::pair<int, int>> x11_screen_size() {
  auto d = open_display();
  if (!d) return std::nullopt;
  return std::make_pair(DisplayWidth(d.get(), DefaultScreen(d.get())), DisplayHeight(d.get(), DefaultScreen(d.get())));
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

bool x11_click_in(unsigned long window, int x, int y) {
  auto d = open_display();
  if (!d) return false;
  Window root = DefaultRootWindow(d.get());
  Window target = window;
  int wx = 0, wy = 0;
  for (;;) {
    Window child = 0;
    if (!XTranslateCoordinates(d.get(), root, target, x, y, &wx, &wy, &child)) return false;
    if (child == 0) break;
    target = child;
  }
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d.get();
    e.xbutton.window = target;
    e.xbutton.root = root;
    e.xbutton.x = wx;
    e.xbutton.y = wy;
    e.xbutton.x_root = x;
    e.xbutton.y_root = y;
    e.xbutton.button = Button1;
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.same_screen = True;
    e.xbutton.time = CurrentTime;
    long mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
    if (!XSendEvent(d.get(), target, True, mask, &e)) return false;
  }
  XSync(d.get(), False);
  return true;
}

}  // namespace pelbo::testing
