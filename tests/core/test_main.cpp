#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "entry.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::TempDir;

TEST(Entry, SwitchesAreASetOfKnownWords) {
  EXPECT_EQ(read_switches({"--cli", "--quit", "--cli", "extra", "--TRAY"}), (Switches{"--cli", "--quit"}));
}

TEST(Entry, BannerLines) {
  config::Settings s;
  s.device_name = "Work Laptop";
  s.device_id = "pc_work-laptop";
  s.heartbeat_interval_sec = 2.0;
  auto lines = console_banner(s);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], std::string(65, '='));
  EXPECT_EQ(lines[5], "   Heartbeat:   every 2.0s");
  EXPECT_EQ(lines[6], lines[0]);
}

// The real program, in console mode, with its settings from the environment.
TEST(Entry, ConsoleModePrintsTheBanner) {
  TempDir dir;
  std::string cmd = "env -i HOME='" + dir.path().string() + "' LOCALAPPDATA='" + (dir / "local").string() +
                    "' PELBO_HEARTBEAT_SEC=0.5 PELBO_PC_NAME='Work Laptop' '" ZAVIROV_EXE "' --cli --quit 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[+] PELBO PC CLIENT NODE (Zero-Overhead Physical Worker)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Device Name: Work Laptop\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Heartbeat:   every 1.0s\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Server URL:  ws://127.0.0.1:8000/ws/devices\n"), std::string::npos) << out;
}
