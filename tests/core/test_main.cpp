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
