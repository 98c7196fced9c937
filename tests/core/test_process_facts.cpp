// Facts about other processes: the tree walk in start order, and the
// backend's facts about a real child.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/process.h"
#include "platform/processes.h"

using namespace pelbo;
using platform::ProcessLink;

TEST(ProcessTree, ChildrenCountOnlyWhenTheyStartedAfterTheirParent) {
  std::vector<ProcessLink> links = {
      {16, 13, 102.0},  // started in the same tick as its parent
      {14, 12, 103.0},  // child of the stranger below
      {13, 11, 102.0},  // grandchild
      {12, 10, 50.0},   // older than the root: its parent id was reused by the root
      {11, 10, 101.0},  // child
      {10, 1, 100.0},   // the root
      {15, 10, std::nullopt},  // start unknown: never counted
      {17, 99, 104.0},  // someone else's
  };
  EXPECT_EQ(platform::descendants_in(10, links), (std::vector<long long>{11, 13, 16}));
  EXPECT_TRUE(platform::descendants_in(99, links).empty());
  EXPECT_TRUE(platform::descendants_in(15, links).empty());
}

TEST(ProcessFacts, ARealChildIsKnownUntilItEnds) {
  const double before = system_clock().wall();
  auto child = ProcessRunner().start_detached({.argv = {"sh", "-c", "sleep 30 & wait", "pelbo-facts"}});
  ASSERT_TRUE(child.started) << child.error;
  std::vector<long long> below;
  for (int i = 0; i < 500 && below.empty(); ++i) {
    below = platform::process_descendants(child.pid);
    if (below.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto facts = platform::process_facts(child.pid);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->alive);
  EXPECT_EQ(facts->argv, (std::vector<std::string>{"sh", "-c", "sleep 30 & wait", "pelbo-facts"}));
  ASSERT_TRUE(facts->started);
  // The kernel counts start times in clock ticks after a boot time of whole seconds.
  EXPECT_NEAR(*facts->started, before, 2.0);
  ASSERT_EQ(below.size(), 1u);
  auto sleeper = platform::process_facts(below[0]);
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(sleeper->parent, child.pid);
  EXPECT_EQ(sleeper->argv, (std::vector<std::string>{"sleep", "30"}));

  platform::processes().end(below[0], true);
  platform::processes().end(child.pid, true);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    auto now = platform::process_facts(child.pid);
    gone = !now || !now->alive;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(platform::process_facts(0).has_value());
}
