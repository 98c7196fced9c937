// Power and session events with the Windows backend: the hidden window under
// Wine, sent the messages the system would send.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "power_events.h"
#include "wine_display.h"

using namespace pelbo;

namespace {

std::wstring window_class(HWND hwnd) {
  wchar_t buf[256] = {};
  GetClassNameW(hwnd, buf, 256);
  return buf;
}

// Waits for the window's thread to take it down and end its loop.
bool window_gone(const PowerEvents& events) {
  for (int i = 0; i < 2000 && events.source().native_handle(); ++i) Sleep(5);
  return !events.source().native_handle();
}

}  // namespace

TEST(Win32PowerEvents, TheHiddenWindowTurnsMessagesIntoCallbacks) {
  REQUIRE_WINE_DISPLAY();
  std::vector<std::string> calls;  // written on "pelbo-power" while this thread waits in SendMessageW
  DWORD callback_thread = 0;
  PowerEvents events(
      [&] {
        calls.push_back("suspend");
        callback_thread = GetCurrentThreadId();
      },
      [&] { calls.push_back("resume"); },
      [&](const std::string& kind) {
        calls.push_back("end:" + kind);
        if (kind == "logoff") throw std::runtime_error("engine gone");
      });
  ASSERT_TRUE(events.start());
  HWND hwnd = static_cast<HWND>(events.source().native_handle());
  ASSERT_TRUE(hwnd);

  // A hidden top-level window, so that broadcasts reach it.
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Pelbo power events");
  EXPECT_EQ(window_class(hwnd).rfind(L"PelboPowerEvents", 0), 0u);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetAncestor(hwnd, GA_PARENT), GetDesktopWindow());

  EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), 1);
  EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), 1);
  EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), 1);
  EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0), 1);
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 1);
  EXPECT_EQ(SendMessageW(hwnd, WM_ENDSESSION, TRUE, LPARAM(ENDSESSION_LOGOFF)), 0);  // its callback throws
  EXPECT_EQ(SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0), 0);                         // called off
  EXPECT_EQ(SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0), 0);                          // shutdown or restart
  EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume", "resume", "end:logoff", "end:shutdown"}));
  EXPECT_NE(callback_thread, GetCurrentThreadId());

  events.stop();
  ASSERT_TRUE(window_gone(events));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(events.start());  // not restarted
}

TEST(Win32PowerEvents, EachObjectHasAClassOfItsOwn) {
  REQUIRE_WINE_DISPLAY();
  PowerEvents first({}, {}, {}), second({}, {}, {});
  ASSERT_TRUE(first.start() && second.start());
  HWND a = static_cast<HWND>(first.source().native_handle());
  HWND b = static_cast<HWND>(second.source().native_handle());
  EXPECT_NE(window_class(a), window_class(b));
  EXPECT_EQ(SendMessageW(a, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), 1);  // no callbacks given: answered all the same
}
