// The tray icon's Windows backend under Wine: the notification-area calls,
// the popup menu built from a menu model, and the window messages that
// reach the menu's handlers.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "platform/win32/tray_win32.h"
#include "platform/win32/wide_text.h"
#include "support/callback_recorder.h"
#include "wine_display.h"

using namespace pelbo;
using namespace pelbo::platform;
using pelbo::testing::CallbackRecorder;

namespace {

// Every Shell_NotifyIconW call, in order.
class NotifyLog {
 public:
  NotifyLog() {
    set_tray_notify_observer([this](DWORD message, bool ok) {
      std::lock_guard lock(mutex_);
      calls_.push_back({message, ok});
    });
  }
  ~NotifyLog() { set_tray_notify_observer(nullptr); }
  std::vector<std::pair<DWORD, bool>> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Calls of `message` that succeeded.
  int count(DWORD message) {
    int n = 0;
    for (const auto& [m, ok] : calls()) n += m == message && ok;
    return n;
  }
  int attempts(DWORD message) {
    int n = 0;
    for (const auto& [m, ok] : calls()) n += m == message;
    return n;
  }
  bool wait_for(DWORD message, int n) {
    for (int i = 0; i < 1000; ++i) {
      if (count(message) >= n) return true;
      Sleep(5);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<DWORD, bool>> calls_;
};

TrayImage solid_image() {
  TrayImage image;
  for (int size : {16, 20, 24, 32, 48, 64}) {
    TrayPixmap p;
    p.size = size;
    for (int i = 0; i < size * size; ++i) p.rgba.insert(p.rgba.end(), {0x10, 0xB9, 0x81, 0xFF});
    image.push_back(std::move(p));
  }
  return image;
}

// The shape of the tray's menu: a greyed header, separators, a default item
// and three check boxes.
TrayMenu sample_menu(CallbackRecorder& recorder) {
  auto item = [&](const char* text, const char* name) {
    TrayMenuItem i;
    i.text = text;
    i.on_choice = recorder.on(name);
    return i;
  };
  auto sep = [] {
    TrayMenuItem i;
    i.separator = true;
    return i;
  };
  auto check = [](TrayMenuItem i, bool on) {
    i.checkable = true;
    i.checked = on;
    return i;
  };
  TrayMenuItem header;
  header.text = "Online · hub.example";
  header.enabled = false;
  header.on_choice = recorder.on("header");
  TrayMenuItem open = item("Open Pelbo", "open");
  open.is_default = true;
  return {header,
          sep(),
          open,
          item("Web dashboard", "dashboard"),
          item("Voice call", "call"),
          item("Ring my phone", "ring_phone"),
          sep(),
          item("Talk to Pelbo now", "talk"),
          check(item("\"Hey Pelbo\" (wake word)", "toggle_voice"), true),
          check(item("Mute microphone", "toggle_mic"), false),
          item("Train \"Hey Pelbo\" on my voice", "train_voice"),
          sep(),
          item("Link / Pair this PC with Pelbo Account", "pair"),
          item("Sign Out / Disconnect from Hub", "sign_out"),
          item("Reconnect to hub", "reconnect"),
          check(item("Start with Windows", "autostart"), true),
          item("Getting started guide", "guide"),
          item("Browser extension (meetings)", "extension"),
          sep(),
          item("Quit Pelbo", "quit")};
}

struct ReadItem {
  std::wstring text;
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
};

ReadItem read_item(HMENU menu, int pos) {
  ReadItem out;
  wchar_t buf[256] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
  info.dwTypeData = buf;
  info.cch = 255;
  if (GetMenuItemInfoW(menu, UINT(pos), TRUE, &info)) {
    out.text = buf;
    out.type = info.fType;
    out.state = info.fState;
    out.id = info.wID;
  }
  return out;
}

}  // namespace

TEST(Win32Tray, ThePopupMenuFollowsTheModel) {
  CallbackRecorder recorder;
  TrayMenu model = sample_menu(recorder);
  HMENU menu = build_tray_menu(model);
  ASSERT_TRUE(menu);
  ASSERT_EQ(GetMenuItemCount(menu), 20);
  std::vector<int> separators;
  for (int pos = 0; pos < 20; ++pos) {
    ReadItem item = read_item(menu, pos);
    EXPECT_EQ(item.id, UINT(pos + 1));
    if (item.type & MFT_SEPARATOR) {
      separators.push_back(pos);
      continue;
    }
    EXPECT_EQ(item.text.size(), to_wide(model[size_t(pos)].text).size()) << pos;
    bool grey = item.state & MFS_GRAYED;
    EXPECT_EQ(grey, pos == 0) << pos;
    bool ticked = item.state & MFS_CHECKED;
    EXPECT_EQ(ticked, model[size_t(pos)].checked) << pos;
    bool is_default = item.state & MFS_DEFAULT;
    EXPECT_EQ(is_default, pos == 2) << pos;
  }
  EXPECT_EQ(separators, (std::vector<int>{1, 6, 11, 18}));
  EXPECT_EQ(read_item(menu, 0).text, L"Online \u00B7 hub.example");
  EXPECT_EQ(read_item(menu, 2).text, L"Open Pelbo");
  EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 3u);
  DestroyMenu(menu);
}

TEST(Win32Tray, TheTooltipIsCutWithoutSplittingAPair) {
  std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  EXPECT_EQ(tray_tip_text("Pelbo PC"), L"Pelbo PC");
  EXPECT_EQ(tray_tip_text(std::string(200, 'h')).size(), 127u);
  EXPECT_EQ(tray_tip_text(std::string(126, 'h') + face).size(), 126u);
  EXPECT_EQ(tray_tip_text(std::string(125, 'h') + face).size(), 127u);
}

TEST(Win32Tray, TheIconIsAddedChangedAndRemoved) {
  REQUIRE_WINE_DISPLAY();
  NotifyLog log;
  CallbackRecorder recorder;
  auto backend = make_tray_backend();
  ASSERT_TRUE(backend->available());
  backend->stop(2.0);  // before start: nothing
  EXPECT_FALSE(backend->running());

  TrayContent content{"ZavirOV", "Pelbo PC", solid_image(), "Pelbo PC — Online\nhub.example", sample_menu(recorder)};
  ASSERT_TRUE(backend->start(std::move(content)));
  EXPECT_TRUE(backend->running());
  EXPECT_EQ(log.count(NIM_ADD), 1);
  EXPECT_EQ(log.count(NIM_SETVERSION), 1);

  HWND hwnd = tray_window(*backend);
  ASSERT_TRUE(hwnd);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetAncestor(hwnd, GA_PARENT), GetDesktopWindow());  // top-level, so it hears TaskbarCreated

  // A left click (or Enter on the icon) runs the default item; menu commands
  // run their item's handler; ids of no item and the greyed header do nothing.
  PostMessageW(hwnd, TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_SELECT, 1));
  ASSERT_TRUE(recorder.wait_for_count(1));
  PostMessageW(hwnd, WM_COMMAND, 999, 0);
  PostMessageW(hwnd, WM_COMMAND, 1, 0);
  PostMessageW(hwnd, WM_COMMAND, 4, 0);  // "Web dashboard"
  ASSERT_TRUE(recorder.wait_for_count(2));
  PostMessageW(hwnd, TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_KEYSELECT, 1));
  ASSERT_TRUE(recorder.wait_for_count(3));
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"open", "dashboard", "open"}));

  // The image and the tooltip change the icon; a new menu alone does not.
  backend->set_menu(sample_menu(recorder));
  backend->set_tooltip("Pelbo PC — Offline");
  ASSERT_TRUE(log.wait_for(NIM_MODIFY, 1));
  backend->set_image(solid_image());
  ASSERT_TRUE(log.wait_for(NIM_MODIFY, 2));
  SendMessageW(hwnd, WM_NULL, 0, 0);  // everything posted before has been handled
  EXPECT_EQ(log.count(NIM_MODIFY), 2);

  // The taskbar made anew: the icon is added again. Wine's notification
  // area kept it, so adding fails there and the icon is brought up to date.
  SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(log.attempts(NIM_ADD), 2);
  EXPECT_EQ(log.count(NIM_ADD) + log.count(NIM_MODIFY), 4);

  // Wine's notification area takes about 2 s to remove an icon, so the
  // tray thread may end just after the wait.
  DWORD before = GetTickCount();
  backend->stop(2.0);
  EXPECT_LT(GetTickCount() - before, 2500u);
  for (int i = 0; i < 600 && backend->running(); ++i) Sleep(5);
  EXPECT_FALSE(backend->running());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(log.count(NIM_DELETE), 1);
  backend->stop(2.0);
  EXPECT_EQ(log.attempts(NIM_DELETE), 1);
}
