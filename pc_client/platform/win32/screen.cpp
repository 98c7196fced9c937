// Monitors and screen grabs: EnumDisplayMonitors and a GDI BitBlt of the
// virtual screen.
#include "platform/screen.h"

#include <windows.h>

namespace pelbo::platform {

namespace {

BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT rect, LPARAM out) {
  reinterpret_cast<std::vector<Rect>*>(out)->push_back(
      {int(rect->left), int(rect->top), int(rect->right - rect->left), int(rect->bottom - rect->top)});
  return TRUE;
}

BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcWork;
    reinterpret_cast<std::vector<MonitorArea>*>(out)->push_back(
        {{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)}, (info.dwFlags & 1) != 0});
  }
  return TRUE;
}

class GdiScreen final : public ScreenSource {
 public:
  std::vector<MonitorArea> work_areas() override {
    std::vector<MonitorArea> areas;
    EnumDisplayMonitors(nullptr, nullptr, add_work_area, reinterpret_cast<LPARAM>(&areas));
    return areas;
  }

  std::vector<Rect> monitors() override {
    std::vector<Rect> rects;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&rects));
    return rects;
  }

  Rect primary() override { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

  Rect virtual_desktop() override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }

  std::optional<Point> cursor_pos() override {
    POINT p;
    if (!GetCursorPos(&p)) return std::nullopt;
    return Point{int(p.x), int(p.y)};
  }

  std::string grab(const Rect& area, RgbaImage& out) override {
    if (area.width <= 0 || area.height <= 0) return "empty area";
    HDC screen = GetDC(nullptr);
    if (!screen) return "GetDC failed";
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = area.width;
    info.bmiHeader.biHeight = -area.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    std::string error;
    if (!bitmap || !bits) {
      error = "CreateDIBSection failed";
    } else {
      HGDIOBJ old = SelectObject(memory, bitmap);
      if (!BitBlt(memory, 0, 0, area.width, area.height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT)) {
        error = "BitBlt failed";
      } else {
        GdiFlush();
        RgbaImage image(area.width, area.height);
        const uint8_t* src = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < area.height; ++y) {
          uint8_t* dst = image.row(y);
          for (int x = 0; x < area.width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 255;
          }
        }
        out = std::move(image);
      }
      SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return error;
  }
};

}  // namespace

ScreenSource& system_screen() {
  static GdiScreen screen;
  return screen;
}

void attach_input_desktop() {
  constexpr ACCESS_MASK ALL_DESKTOP_RIGHTS = 511;
  HDESK desk = OpenInputDesktop(0, FALSE, ALL_DESKTOP_RIGHTS);
  if (!desk) return;
  SetThreadDesktop(desk);
  CloseDesktop(desk);
}

}  // namespace pelbo::platform
