// The Windows facilities the backends stand on, as Wine gives them.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "platform/platform.h"

using namespace pelbo;

TEST(Win32, BackendIsWindows) { EXPECT_STREQ(platform::backend_name(), "windows"); }

TEST(Win32, NamedMutexIsSeenByASecondOpen) {
  HANDLE first = CreateMutexW(nullptr, FALSE, L"Local\\ZavirOV.TestMutex");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  HANDLE second = CreateMutexW(nullptr, FALSE, L"Local\\ZavirOV.TestMutex");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(second);
  CloseHandle(first);
}

TEST(Win32, RegistryRoundTrip) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ZavirOVTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const wchar_t value[] = L"\"C:\\Program Files\\ZavirOV.exe\" --tray";
  ASSERT_EQ(RegSetValueExW(key, L"ZavirOV", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
  wchar_t back[128] = {};
  DWORD size = sizeof back;
  ASSERT_EQ(RegQueryValueExW(key, L"ZavirOV", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_STREQ(back, value);
  RegCloseKey(key);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ZavirOVTest");
}

TEST(Win32, MessageOnlyWindowReceivesMessages) {
  static UINT seen = 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_APP + 7) seen = m;
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ZavirOVTestWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SendMessageW(hwnd, WM_APP + 7, 0, 0);
  EXPECT_EQ(seen, UINT(WM_APP + 7));
  DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(Win32, AtomicWriteAndWideNames) {
  wchar_t tmp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
  std::filesystem::path dir = std::filesystem::path(tmp) / L"zavirov-test-\u00e9";
  auto file = dir / "prefs.json";
  EXPECT_EQ(write_file_atomic(file, "one"), "");
  EXPECT_EQ(write_file_atomic(file, "two"), "");
  EXPECT_EQ(read_file(file), "two");
  // Overwriting keeps the file's own attributes; a read-only file is left alone.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(write_file_atomic(file, "three"), "");
  EXPECT_EQ(read_file(file), "three");
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_NE(write_file_atomic(file, "four"), "");
  EXPECT_EQ(read_file(file), "three");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  EXPECT_EQ(n, 1u);
  std::filesystem::remove_all(dir);
}

TEST(Win32, EnvironmentAndDataFolder) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\t\\AppData\\Local");
  EXPECT_EQ(get_env("LOCALAPPDATA"), "C:\\Users\\t\\AppData\\Local");
  EXPECT_EQ(data_dir_from_env().wstring(), L"C:\\Users\\t\\AppData\\Local\\ZavirOV");
  EXPECT_FALSE(get_env("ZAVIROV_SURELY_UNSET"));
}
