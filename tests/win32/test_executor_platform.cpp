// The executor's clipboard backend under Wine: text through the Win32
// clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include <shlobj.h>

#include "platform/clipboard.h"
#include "platform/win32/clipboard_native.h"

using namespace pelbo;

TEST(Win32Clipboard, UnicodeTextRoundTrips) {
  const std::string texts[] = {"plain", "caf\xC3\xA9 \xE2\x9A\xA1 \xF0\x9F\x98\x80", "two\r\nlines", ""};
  for (const auto& t : texts) {
    ASSERT_TRUE(platform::set_clipboard_text(t)) << t;
    EXPECT_EQ(platform::get_clipboard_text(), t);
    EXPECT_EQ(platform::win32::native_get_clipboard_text(), t);  // the Win32 clipboard itself, no fallback
  }
}

TEST(Win32Clipboard, CopiedFilesComeFromTheShellFileList) {
  // What copying in Explorer puts there: a DROPFILES header and the wide
  // names, each ended by a NUL, the list by a second one.
  const std::wstring names = std::wstring(L"C:\\Users\\u\\caf\u00e9.txt") + L'\0' + L"D:\\b.pdf" + L'\0' + L'\0';
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(mem));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  ASSERT_NE(SetClipboardData(CF_HDROP, mem), nullptr);
  CloseClipboard();
  DestroyWindow(owner);

  auto files = platform::get_clipboard_files();
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<std::string>{"C:\\Users\\u\\caf\xC3\xA9.txt", "D:\\b.pdf"}));
  ASSERT_TRUE(platform::set_clipboard_text("no files now"));
  EXPECT_FALSE(platform::get_clipboard_files());
}
