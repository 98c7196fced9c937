#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "app_window/toast.h"
#include "platform/screen.h"
#include "platform/window_style.h"
#include "wine_display.h"

using namespace pelbo::platform;

namespace {

struct Call {
  void* hwnd;
  unsigned attribute;
  unsigned value;
  unsigned size;
};
std::vector<Call> g_calls;
long g_fail_at = -1;  // the call index that answers a failure

long record(void* hwnd, unsigned attribute, const void* value, unsigned size) {
  g_calls.push_back({hwnd, attribute, *static_cast<const unsigned*>(value), size});
  return static_cast<long>(g_calls.size() - 1) == g_fail_at ? E_FAIL : S_OK;
}

// A frame window with a child, as Tk's toplevels are on Windows.
struct Frame {
  HWND frame = nullptr, child = nullptr;
  Frame() {
    frame = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    child = CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 50, 50, frame, nullptr, nullptr, nullptr);
  }
  ~Frame() { DestroyWindow(frame); }
};

}  // namespace

TEST(WindowStyle, TitleBarSetsCaptionTextAndBorderInOrder) {
  Frame f;
  ASSERT_TRUE(f.child);
  g_calls.clear();
  g_fail_at = -1;
  set_dwm_attribute_setter(&record);
  // SURFACE, TEXT and BORDER as COLORREF values.
  paint_title_bar(reinterpret_cast<uintptr_t>(f.child), {0x190F0B, 0xFCFAF8, 0x3B291E});
  ASSERT_EQ(g_calls.size(), 3u);
  const unsigned attributes[] = {35, 36, 34}, values[] = {0x190F0B, 0xFCFAF8, 0x3B291E};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_calls[i].hwnd, f.frame);  // the frame, not Tk's own child
    EXPECT_EQ(g_calls[i].attribute, attributes[i]);
    EXPECT_EQ(g_calls[i].value, values[i]);
    EXPECT_EQ(g_calls[i].size, 4u);
  }
  // A failure ends the call: the later attributes are not set.
  g_calls.clear();
  g_fail_at = 0;
  paint_title_bar(reinterpret_cast<uintptr_t>(f.child), {1, 2, 3});
  EXPECT_EQ(g_calls.size(), 1u);
  // The system's own call fails quietly where DWM lacks the attributes.
  set_dwm_attribute_setter(nullptr);
  paint_title_bar(reinterpret_cast<uintptr_t>(f.child), {1, 2, 3});
  paint_title_bar(0, {1, 2, 3});
}

TEST(WindowStyle, IconFontsOfTheWindowsFolder) {
  auto files = icon_font_files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), "SegoeIcons.ttf");
  EXPECT_EQ(std::filesystem::path(files[1]).filename(), "segmdl2.ttf");
  EXPECT_EQ(icon_font_families(), (std::vector<std::string>{"Segoe Fluent Icons", "Segoe MDL2 Assets"}));
  EXPECT_FALSE(icon_font_remap("bolt"));
}

namespace {

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

// A frame of a registered class with a child, as Tk makes its toplevels.
struct ClassFrame {
  HWND frame = nullptr, child = nullptr;
  explicit ClassFrame(const wchar_t* cls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);  // a second registration fails harmlessly
    frame = CreateWindowExW(0, cls, L"toast", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    child = CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 50, 50, frame, nullptr, nullptr, nullptr);
  }
  ~ClassFrame() { DestroyWindow(frame); }
  LONG ex_style() const { return GetWindowLongW(frame, GWL_EXSTYLE); }
};

unsigned long long id_of(HWND hwnd) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)); }

}  // namespace

TEST(WindowStyle, NoActivateSetsBothStylesOnlyOnATkTopLevelFrame) {
  ClassFrame tk(L"TkTopLevel");
  ASSERT_NE(tk.child, nullptr);
  EXPECT_TRUE(no_activate(id_of(tk.child)));
  EXPECT_EQ(tk.ex_style() & 0x08000000, 0x08000000);  // no activate
  EXPECT_EQ(tk.ex_style() & 0x00000080, 0x00000080);  // tool window

  ClassFrame other(L"PelboOtherFrame");
  const LONG before = other.ex_style();
  EXPECT_FALSE(no_activate(id_of(other.child)));
  EXPECT_EQ(other.ex_style(), before);
  EXPECT_FALSE(no_activate(0));
}

TEST(WindowStyle, TheProcessTakesTheAppId) {
  EXPECT_TRUE(set_app_id("Pelbo.PC.CommandCenter"));
  EXPECT_TRUE(set_app_id("Pelbo.PC.CommandCenter"));  // again, as a second window would
}

TEST(WindowStyle, TheNearestWorkAreaIsThatOfTheWindowsMonitor) {
  REQUIRE_WINE_DISPLAY();
  Frame f;
  ASSERT_TRUE(f.frame);
  SetWindowPos(f.frame, nullptr, 120, 90, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(f.frame, &r));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(f.frame, MONITOR_DEFAULTTONEAREST), &info));
  const auto area = pelbo::nearest_work_area(system_screen().work_areas(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ASSERT_TRUE(area);
  EXPECT_EQ(*area, (Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                         info.rcWork.bottom - info.rcWork.top}));
}
