// The information box that reports to a user without a console, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/message_box.h"
#include "wine_display.h"

TEST(Win32MessageBox, InformationBoxWithOneOkButton) {
  REQUIRE_WINE_DISPLAY();
  std::atomic<int> shown{-1};
  std::thread box([&] { shown = pelbo::platform::show_info_box("Pelbo PC", "Start with Windows: on") ? 1 : 0; });
  HWND dialog = nullptr;
  for (int i = 0; i < 2000 && !dialog && shown < 0; ++i) {
    dialog = FindWindowW(L"#32770", L"Pelbo PC");
    if (dialog && !IsWindowVisible(dialog)) dialog = nullptr;  // still being set up
    if (!dialog) Sleep(5);                                     // waiting for the box's thread
  }
  if (!dialog) {
    box.join();
    FAIL() << "no message box appeared";
  }
  // One button shows: OK.
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND button = GetDlgItem(dialog, id);
    EXPECT_EQ(button && IsWindowVisible(button), id == IDOK) << id;
  }
  HICON info = LoadIconW(nullptr, IDI_INFORMATION);
  bool has_info_icon = false;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    has_info_icon = has_info_icon || reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == info;
  EXPECT_TRUE(has_info_icon);
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  box.join();
  EXPECT_EQ(shown, 1);  // returns once the user closed it
}
