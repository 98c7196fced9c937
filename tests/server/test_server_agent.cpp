#include "app_window/server/server_agent.h"

#include <gtest/gtest.h>

#include <set>

namespace pelbo {
namespace {

TEST(ServerAgentTable, SlowActionWaitsComeFromTheTable) {
  const std::map<std::string, int, std::less<>> want = {
      {"sys_updates", 260}, {"apply_updates", 1920}, {"storage", 140},     {"cleanup", 340},
      {"security", 95},     {"control", 140},        {"file_to_hub", 320}, {"manage_file", 140}};
  EXPECT_EQ(SERVER_ACTION_WAIT_SEC, want);
}

TEST(ServerAgentTable, EveryActionOnceWithItsKeys) {
  std::set<std::string_view> names;
  for (const auto& row : SERVER_ACTIONS) names.insert(row.action);
  EXPECT_EQ(names.size(), 19u);  // control and manage_file have two uses each
  for (const auto& row : SERVER_ACTIONS) {
    // One wait per action, whichever use.
    EXPECT_EQ(find_server_action(row.action)->wait_sec, row.wait_sec) << row.action;
  }
  EXPECT_EQ(find_server_action("journal")->optional[3], "grep");
  EXPECT_EQ(find_server_action("control", "logs")->keys[3], "lines");
  EXPECT_FALSE(find_server_action("format_disk"));
}

}  // namespace
}  // namespace pelbo
