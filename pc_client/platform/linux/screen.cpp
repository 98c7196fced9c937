// Screen grabs under X11: XGetImage of each screen's part of the area.
#include "platform/screen.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

#include "platform/linux/x11_display.h"

namespace pelbo::platform {

namespace {

// One 8-bit channel of a pixel, from the visual's mask.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  unsigned long max = mask >> shift;
  return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

class X11Screen final : public ScreenSource {
 public:
  std::vector<Rect> monitors() override {
    x11::Session x;
    return x.display ? x11::screen_rects(x.display) : std::vector<Rect>{};
  }

  Rect primary() override {
    auto all = monitors();
    return all.empty() ? Rect{} : all.front();
  }

  Rect virtual_desktop() override { return bounding_box(monitors()); }

  std::optional<Point> cursor_pos() override {
    x11::Session x;
    if (!x.display) return std::nullopt;
    auto rects = x11::screen_rects(x.display);
    for (int i = 0; i < int(rects.size()); ++i) {
      Window root, child;
      int rx, ry, wx, wy;
      unsigned int mask;
      if (XQueryPointer(x.display, RootWindow(x.display, i), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return Point{rects[size_t(i)].left + rx, rects[size_t(i)].top + ry};
    }
    return std::nullopt;
  }

  std::string grab(const Rect& area, RgbaImage& out) override {
    x11::Session x;
    if (!x.display) return "no X display";
    if (area.width <= 0 || area.height <= 0) return "empty area";
    RgbaImage image(area.width, area.height);
    for (int y = 0; y < image.height; ++y)
      for (int px = 0; px < image.width; ++px) image.at(px, y)[3] = 255;
    x11::ErrorTrap trap(x.display);
    auto rects = x11::screen_rects(x.display);
    bool any = false;
    for (int i = 0; i < int(rects.size()); ++i) {
      const Rect& s = rects[size_t(i)];
      int l = std::max(area.left, s.left), t = std::max(area.top, s.top);
      int r = std::min(area.left + area.width, s.left + s.width);
      int b = std::min(area.top + area.height, s.top + s.height);
      if (r <= l || b <= t) continue;
      XImage* img = XGetImage(x.display, RootWindow(x.display, i), l - s.left, t - s.top, unsigned(r - l),
                              unsigned(b - t), AllPlanes, ZPixmap);
      if (!img || trap.failed()) {
        if (img) XDestroyImage(img);
        return "XGetImage failed";
      }
      for (int y = 0; y < b - t; ++y) {
        uint8_t* dst = image.at(l - area.left, t - area.top + y);
        for (int px = 0; px < r - l; ++px, dst += 4) {
          unsigned long p = XGetPixel(img, px, y);
          dst[0] = channel(p, img->red_mask);
          dst[1] = channel(p, img->green_mask);
          dst[2] = channel(p, img->blue_mask);
        }
      }
      XDestroyImage(img);
      any = true;
    }
    if (!any) return "area outside the screens";
    out = std::move(image);
    return "";
  }
};

}  // namespace

ScreenSource& system_screen() {
  static X11Screen screen;
  return screen;
}

void attach_input_desktop() {}

}  // namespace pelbo::platform
