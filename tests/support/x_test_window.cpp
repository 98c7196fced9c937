#include "support/x_test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace pelbo::testing {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }

char32_t character_of(KeySym ks) {
  if (ks == XK_Return) return U'\n';
  if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff)) return char32_t(ks);
  if ((ks & 0xff000000) == 0x01000000) return char32_t(ks & 0x00ffffff);
  return 0;
}
}  // namespace

unsigned long keysym_of(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
  return 0x01000000 | c;
}

XTestWindow::XTestWindow(int x, int y, int width, int height, unsigned long rgb) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  display_ = d;
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = rgb;  // a 24-bit TrueColor visual, as Xvfb gives
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | ExposureMask |
                     StructureNotifyMask;
  Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapRaised(d, w);
  XSync(d, False);
  window_ = w;
  // Wait until the window is on screen and painted, then take the focus.
  bool exposed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!exposed && std::chrono::steady_clock::now() < deadline) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == Expose) exposed = true;
    }
    if (!exposed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
}

XTestWindow::~XTestWindow() {
  if (!display_) return;
  if (window_) XDestroyWindow(dpy(display_), window_);
  XCloseDisplay(dpy(display_));
}

bool XTestWindow::grab_input() {
  if (!ok()) return false;
  Display* d = dpy(display_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool keyboard = false, pointer = false;
  while (!(keyboard && pointer) && std::chrono::steady_clock::now() < deadline) {
    if (!keyboard) keyboard = XGrabKeyboard(d, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!pointer)
      pointer = XGrabPointer(d, window_, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                             None, None, CurrentTime) == GrabSuccess;
    if (!(keyboard && pointer)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XSync(d, False);
  return keyboard && pointer;
}

void XTestWindow::raise() {
  if (!ok()) return;
  XRaiseWindow(dpy(display_), window_);
  XSync(dpy(display_), False);
}

void XTestWindow::pump() {
  Display* d = dpy(display_);
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    switch (ev.type) {
      case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      case ButtonPress:
      case ButtonRelease: {
        XEventRecord r{ev.type == ButtonPress ? XEventRecord::button_down : XEventRecord::button_up};
        r.x_root = ev.xbutton.x_root;
        r.y_root = ev.xbutton.y_root;
        r.button = ev.xbutton.button;
        events.push_back(r);
        break;
      }
      case KeyPress:
      case KeyRelease: {
        XEventRecord r{ev.type == KeyPress ? XEventRecord::key_down : XEventRecord::key_up};
        char buf[16];
        KeySym ks = NoSymbol;
        XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
        r.keysym = ks;
        r.character = character_of(ks);
        events.push_back(r);
        break;
      }
      default:
        break;
    }
  }
}

bool XTestWindow::wait_for(const std::function<bool(const std::vector<XEventRecord>&)>& done, double seconds) {
  if (!ok()) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    pump();
    if (done(events)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pelbo::testing
