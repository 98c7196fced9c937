// The Windows input and screen backends under Wine on the X display: a
// click into a window of the test, typed characters, and a grab of a
// red-painted window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/screen.h"
#include "support/require.h"
#include "wine_display.h"

using namespace pelbo;


namespace {

struct Seen {
  std::vector<POINT> clicks;  // client coordinates of WM_LBUTTONDOWN
  std::u16string chars;       // WM_CHAR units
};
Seen seen;

LRESULT CALLBACK record(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_LBUTTONDOWN) seen.clicks.push_back({short(LOWORD(l)), short(HIWORD(l))});
  if (msg == WM_CHAR) seen.chars += char16_t(w);
  return DefWindowProcW(hwnd, msg, w, l);
}

// A top-most popup window in one colour that records clicks and characters.
class TestWindow {
 public:
  TestWindow(int x, int y, int w, int h, COLORREF colour) {
    seen = {};
    brush_ = CreateSolidBrush(colour);
    WNDCLASSW wc{};
    wc.lpfnWndProc = record;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = brush_;
    wc.lpszClassName = L"ZavirOVInputTest";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"input test", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                           nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    UpdateWindow(hwnd);
    pump_until([] { return false; }, 300);
  }
  ~TestWindow() {
    DestroyWindow(hwnd);
    UnregisterClassW(L"ZavirOVInputTest", GetModuleHandleW(nullptr));
    DeleteObject(brush_);
  }

  // Dispatches messages until `done` or `ms` milliseconds pass.
  template <class F>
  bool pump_until(F done, DWORD ms) {
    return pump_messages_until(done, ms);
  }

  HWND hwnd = nullptr;

 private:
  HBRUSH brush_ = nullptr;
};

}  // namespace

TEST(Win32Screen, MonitorsAndTheVirtualDesktop) {
  PELBO_REQUIRE_DISPLAY();
  auto& screen = platform::system_screen();
  auto monitors = screen.monitors();
  ASSERT_FALSE(monitors.empty());
  platform::Rect primary = screen.primary();
  EXPECT_EQ(primary.left, 0);
  EXPECT_GT(primary.width, 0);
  platform::Rect desk = screen.virtual_desktop();
  for (const auto& m : monitors) {
    EXPECT_GE(m.left, desk.left);
    EXPECT_LE(m.left + m.width, desk.left + desk.width);
  }
  EXPECT_TRUE(screen.cursor_pos().has_value());
}

TEST(Win32Screen, GrabOfARedWindowIsRed) {
  PELBO_REQUIRE_DISPLAY();
  TestWindow window(120, 90, 200, 150, RGB(255, 0, 0));
  ASSERT_NE(window.hwnd, nullptr);
  RgbaImage image;
  ASSERT_EQ(platform::system_screen().grab({200, 150, 40, 30}, image), "");
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 30);
  const uint8_t* p = image.at(20, 15);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 255);
}

TEST(Win32Input, ClickArrivesAtTheCursorsPlace) {
  PELBO_REQUIRE_DISPLAY();
  TestWindow window(300, 200, 200, 120, RGB(255, 255, 255));
  ASSERT_NE(window.hwnd, nullptr);
  auto& input = platform::system_input();
  EXPECT_EQ(input.move_cursor(350, 260), "");
  EXPECT_EQ(input.mouse_button(platform::MouseButton::left, true), "");
  EXPECT_EQ(input.mouse_button(platform::MouseButton::left, false), "");
  ASSERT_TRUE(window.pump_until([] { return !seen.clicks.empty(); }, 5000));
  EXPECT_EQ(seen.clicks[0].x, 50);
  EXPECT_EQ(seen.clicks[0].y, 60);
}

TEST(Win32Input, UnicodeCharactersAndLayoutKeys) {
  PELBO_REQUIRE_DISPLAY();
  TestWindow window(300, 200, 200, 120, RGB(255, 255, 255));
  ASSERT_NE(window.hwnd, nullptr);
  auto& input = platform::system_input();
  EXPECT_EQ(input.unicode_char(u"\u00e9"), "");
  EXPECT_EQ(input.unicode_char(u"\U0001F600"), "");  // a surrogate pair
  const std::u16string want = u"\u00e9\U0001F600";
  EXPECT_TRUE(window.pump_until([&] { return seen.chars.size() >= want.size(); }, 5000));
  EXPECT_EQ(seen.chars, want);

  EXPECT_EQ(input.key_for_char('!'), std::optional<int>('1'));  // unshifted: the key of "1"
  EXPECT_EQ(input.key_for_char('a'), std::optional<int>('A'));
}
