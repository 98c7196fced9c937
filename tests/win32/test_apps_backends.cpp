// The Windows backends of the process, window, app catalog, power and status
// facilities, against what Wine gives them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "platform/app_catalog.h"
#include "platform/power_actions.h"
#include "platform/processes.h"
#include "platform/status_readings.h"
#include "platform/win32/session_lock.h"
#include "platform/window_control.h"
#include "support/require.h"

using namespace pelbo;
using namespace pelbo::platform;

namespace {

std::string narrow(const wchar_t* text) { return utf8::from_utf16(reinterpret_cast<const char16_t*>(text)); }

std::string own_exe() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return narrow(path);
}

TEST(Win32Processes, ListsItselfAndEndsAChild) {
  const long long self = processes().own_pid();
  EXPECT_EQ(self, static_cast<long long>(GetCurrentProcessId()));

  wchar_t command[] = L"C:\\windows\\system32\\cmd.exe /c exit 0";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &child));
  bool saw_self = false, saw_child = false;
  for (const auto& p : processes().list()) {
    if (p.pid == self) saw_self = p.name == "test_win32.exe" && p.exe_path.ends_with("test_win32.exe");
    if (p.pid == static_cast<long long>(child.dwProcessId)) saw_child = p.name == "cmd.exe";
  }
  EXPECT_TRUE(saw_self);
  EXPECT_TRUE(saw_child);
  EXPECT_EQ(processes().end(child.dwProcessId, false), EndOutcome::ended);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

// A top-level window of this test, with a message pump run on demand.
class TestWindow {
 public:
  explicit TestWindow(const wchar_t* title) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &TestWindow::proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"PelboTestWindow";
    RegisterClassW(&cls);
    hwnd = CreateWindowExW(0, cls.lpszClassName, title, WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, nullptr, nullptr,
                           cls.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    pump();
  }
  ~TestWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  WindowHandle handle() const { return static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(hwnd)); }
  static void pump() {
    for (int round = 0; round < 20; ++round) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      Sleep(10);
    }
  }
  static inline bool close_asked = false;
  HWND hwnd = nullptr;

 private:
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
      close_asked = true;
      return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
  }
};

bool display_present() { return GetSystemMetrics(SM_CXSCREEN) > 0 && std::getenv("DISPLAY"); }

TEST(Win32Windows, EnumeratesShowsAndFrontsATestWindow) {
  PELBO_REQUIRE(display_present(), "an X display for Wine (DISPLAY is unset or the screen has no size)");
  auto& windows = window_control();
  ASSERT_TRUE(windows.available());
  TestWindow first(L"Pelbo Wine Window One"), second(L"Pelbo Wine Window Two");

  auto rows = windows.top_level_windows();
  auto mine = std::find_if(rows.begin(), rows.end(), [&](const WindowEntry& w) { return w.handle == first.handle(); });
  ASSERT_NE(mine, rows.end());
  EXPECT_EQ(mine->title, "Pelbo Wine Window One");
  EXPECT_EQ(mine->pid, static_cast<long long>(GetCurrentProcessId()));
  EXPECT_TRUE(mine->visible);
  EXPECT_EQ(windows.title_of(second.handle()), "Pelbo Wine Window Two");

  ASSERT_TRUE(windows.minimize(first.handle()));
  TestWindow::pump();
  EXPECT_TRUE(IsIconic(first.hwnd));

  // Bringing it forward restores it and makes it the foreground window.
  ASSERT_TRUE(windows.bring_to_front(first.handle()));
  TestWindow::pump();
  EXPECT_FALSE(IsIconic(first.hwnd));
  EXPECT_EQ(windows.foreground(), first.handle());

  ASSERT_TRUE(windows.maximize(first.handle()));
  TestWindow::pump();
  EXPECT_TRUE(IsZoomed(first.hwnd));

  ASSERT_TRUE(windows.post_close(second.handle()));
  TestWindow::pump();
  EXPECT_TRUE(TestWindow::close_asked);
  EXPECT_FALSE(windows.bring_to_front(0));
}

class AppPathsKeys : public ::testing::Test {
 protected:
  static constexpr const wchar_t* ROOT = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  void set(const std::wstring& form, const std::wstring& value, DWORD type = REG_SZ) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (ROOT + form).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    made.push_back(form);
  }
  ~AppPathsKeys() override {
    for (const auto& form : made) RegDeleteTreeW(HKEY_CURRENT_USER, (ROOT + form).c_str());
  }
  std::vector<std::wstring> made;
};

TEST_F(AppPathsKeys, FindsTheFirstFormNamingAnExistingFile) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  set(L"pelbotestapp", L"C:\\nowhere\\pelbotestapp.exe");
  set(L"pelbotestapp.exe", exe);
  set(L"pelboexpand.exe", L"%SystemRoot%\\system32\\cmd.exe", REG_EXPAND_SZ);
  auto& catalog = app_catalog();
  EXPECT_EQ(catalog.find_registered_app({"pelbotestapp", "pelbotestapp.exe"}), own_exe());
  std::string expanded = catalog.find_registered_app({"pelboexpand", "pelboexpand.exe"});
  EXPECT_TRUE(expanded.ends_with("\\system32\\cmd.exe")) << expanded;
  EXPECT_EQ(expanded.find('%'), std::string::npos);
  EXPECT_EQ(catalog.find_registered_app({"pelbo-not-registered", "pelbo-not-registered.exe"}), "");
}

TEST(Win32AppCatalog, PathsAndFolders) {
  auto& catalog = app_catalog();
  std::string windir = catalog.expand_environment("%SystemRoot%\\system32\\cmd.exe");
  EXPECT_EQ(windir.find('%'), std::string::npos);
  EXPECT_TRUE(catalog.is_file(windir));
  EXPECT_FALSE(catalog.is_file(catalog.expand_environment("%SystemRoot%")));
  auto folders = catalog.shortcut_folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_TRUE(folders[0].ends_with("\\Microsoft\\Windows\\Start Menu\\Programs"));
  EXPECT_EQ(folders[0].find('%'), std::string::npos);
  std::string error;
  EXPECT_FALSE(catalog.shell_open("C:\\pelbo\\does-not-exist.txt", error));
  EXPECT_FALSE(error.empty());
}

TEST(Win32Status, ReadingsAnswer) {
  auto& readings = status_readings();
  std::string error;
  CpuTimes cpu;
  ASSERT_TRUE(readings.cpu_times(cpu, error)) << error;
  EXPECT_GE(cpu.total, cpu.idle);
  MemoryReading mem;
  ASSERT_TRUE(readings.memory(mem, error)) << error;
  EXPECT_GT(mem.total, 0u);
  EXPECT_LE(mem.available, mem.total);
  std::optional<BatteryReading> battery;
  EXPECT_TRUE(readings.battery(battery, error)) << error;
  DiskReading disk;
  ASSERT_TRUE(readings.system_drive(disk, error)) << error;
  EXPECT_LE(disk.free, disk.total);
}

TEST(Win32Power, LockStateFromTheDesktopAndTheSessionFlag) {
  using win32::session_lock_state;
  const std::optional<bool> locked = true, unlocked = false, unknown;
  struct Case {
    std::optional<std::wstring> desktop;  // none: could not be opened
    std::optional<bool> flag;
    std::optional<bool> want;
  } cases[] = {
      {L"Default", unknown, unlocked},  {L"default", locked, unlocked}, {L"Winlogon", unknown, locked},
      {L"Screen-saver", unlocked, locked}, {std::nullopt, locked, locked}, {std::nullopt, unlocked, unlocked},
      // Neither tells: unknown, so nothing is typed.
      {std::nullopt, unknown, unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(session_lock_state(c.desktop, c.flag), c.want);

  // WTS_SESSIONSTATE_LOCK 0, _UNLOCK 1, _UNKNOWN -1; Windows 7 swaps the first two.
  EXPECT_EQ(win32::session_flag_locked(0, false), locked);
  EXPECT_EQ(win32::session_flag_locked(1, false), unlocked);
  EXPECT_EQ(win32::session_flag_locked(0, true), unlocked);
  EXPECT_EQ(win32::session_flag_locked(1, true), locked);
  EXPECT_EQ(win32::session_flag_locked(-1, false), unknown);
}

TEST(Win32Power, TheOpenSessionIsNotLocked) {
  // Only the harmless parts: lock, suspend and shutdown stay untouched here.
  EXPECT_EQ(power_actions().session_locked(), std::optional<bool>(false));
  std::string error;
  EXPECT_TRUE(power_actions().can_shut_down(error));
}

}  // namespace
