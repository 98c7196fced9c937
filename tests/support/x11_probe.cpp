#include "support/x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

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

namespace {

std::string title_of(Display* d, Window w) {
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data && type == utf8)
    title.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

}  // namespace

std::optional<unsigned long> x11_find_window(const std::string& title, double timeout_sec) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_sec);
  while (true) {
    if (auto d = open_display()) {
      std::function<std::optional<Window>(Window)> look = [&](Window w) -> std::optional<Window> {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d.get(), w, &attrs) && attrs.map_state == IsViewable && title_of(d.get(), w) == title)
          return w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(d.get(), w, &root, &parent, &children, &count)) {
          for (unsigned i = 0; i < count && !found; ++i) found = look(children[i]);
          if (children) XFree(children);
        }
        return found;
      };
      if (auto w = look(DefaultRootWindow(d.get()))) return *w;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

X11Hold::X11Hold(double timeout_sec) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_sec);
  while (true) {
    if (auto d = open_display()) {
      XSync(d.get(), False);
      display_ = d.release();
      return;
    }
    if (std::chrono::steady_clock::now() > end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

X11Hold::~X11Hold() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool x11_close_window(unsigned long window) {
  auto d = open_display();
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d.get(), window, False, NoEventMask, &e) != 0;
  XSync(d.get(), False);
  return sent;
}

}  // namespace pelbo::testing
