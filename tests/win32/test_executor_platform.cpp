// The executor's clipboard backend under Wine: text through the Win32
// clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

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
