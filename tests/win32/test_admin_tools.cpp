// The tool tiles' Windows work under Wine: the resolver flush runs ipconfig
// without a console window and reads its output (Wine's ipconfig knows no
// /flushdns and says so, which is what comes back), and the shell's refusal
// to open a missing folder comes back as the system's sentence.
#include <gtest/gtest.h>

#include "app_window/window_actions.h"
#include "platform/admin_tools.h"

using namespace pelbo;

TEST(Win32AdminTools, TheDnsFlushRunsIpconfigAndReadsWhatItPrinted) {
  const platform::DnsFlushResult r = platform::flush_dns_cache(DNS_FLUSH_TIMEOUT_SEC);
  ASSERT_TRUE(r.ok) << r.error;
  const std::string line = join_dns_output(r.out, r.err);
  EXPECT_NE(line.find("ipconfig"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST(Win32AdminTools, AMissingWindowsFolderIsRefusedWithTheSystemsSentence) {
  const platform::ShellOpenResult r = platform::open_windows_folder("C:\\windows\\no-such-folder-here");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(r.error.back(), '.') << r.error;
}
