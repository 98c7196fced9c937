#include <gtest/gtest.h>

#include "app_window/pages/log_model.h"

using namespace pelbo;

TEST(LogModel, TagByPrefix) {
  struct Case {
    const char* text;
    const char* tag;
  };
  const Case cases[] = {
      {"[+] Connected to the hub", "ok"},
      {"[PC] Task failed with error 5", "err"},
      {"[PC] Task ok", "pc"},
      {"[Voice] Listening", "plain"},
      {"[+] error count 0", "ok"},
      {"[-] Lost the hub", "err"},
      {"[*] Connecting", "info"},
      {"[UI] Clear", "ui"},
      {"[Reminder] Stand up", "rem"},
      {"[Reminder] An ERROR in the first forty", "err"},
      {"[*] This line is long enough that the word error comes late", "info"},
  };
  for (const Case& c : cases) EXPECT_EQ(_tag_for(c.text), c.tag) << c.text;
}

TEST(LogModel, OldestEntriesLeaveWhole) {
  LogEntries entries;
  std::size_t lines = 0;
  for (int i = 1; i <= 501; ++i) {
    entries.add("entry " + std::to_string(i) + "\nsecond line\nthird line");
    lines += 3;
    lines -= entries.trim(500);
  }
  EXPECT_EQ(entries.count(), 500u);
  EXPECT_EQ(lines, 1500u);  // entry 1 took its three lines with it
  entries.add("one more");
  EXPECT_EQ(entries.trim(500), 3u);
  EXPECT_EQ(entries.trim(500), 0u);
}

TEST(LogModel, CopyText) {
  EXPECT_EQ(log_copy_text({}), "");
  EXPECT_EQ(log_copy_text({{"10:00:01", "[+] Up"}, {"10:00:02", "two\nlines"}}),
            "10:00:01  [+] Up\n10:00:02  two\nlines");
}
