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
  for (const auto& spec : SERVER_ACTIONS) names.insert(spec.action);
  EXPECT_EQ(names.size(), 19u);  // control and manage_file have two uses each
  for (const auto& spec : SERVER_ACTIONS) {
    // One wait per action, whichever use.
    EXPECT_EQ(server_action_spec(spec.action)->wait_sec, spec.wait_sec) << spec.action;
  }
  EXPECT_EQ(server_action_spec("journal")->optional[3], "grep");
  EXPECT_EQ(server_action_spec("control", "logs")->keys[3], "lines");
  EXPECT_FALSE(server_action_spec("format_disk"));
}

}  // namespace
}  // namespace pelbo
