// Remote input through the real X11 backend, into a test window under Xvfb.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/x_test_window.h"
#include "support/require.h"
#include "tools/remote_input.h"

using namespace pelbo;
using pelbo::testing::XEventRecord;
using pelbo::testing::XTestWindow;

namespace {

Json run(const Json& payload) {
  static pelbo::testing::FakeClock clock;  // the waits between events need not be real here
  return perform(payload, {platform::system_input(), platform::system_screen(), clock});
}

size_t count_kind(const std::vector<XEventRecord>& events, XEventRecord::Kind kind) {
  size_t n = 0;
  for (const auto& e : events) n += e.kind == kind;
  return n;
}

}  // namespace

TEST(RemoteInputX11, ClickAtTheMiddleReachesTheWindowAtTheMappedPoint) {
  PELBO_REQUIRE_DISPLAY();
  platform::Rect primary = platform::system_screen().primary();
  ASSERT_GT(primary.width, 0);
  XTestWindow window(primary.width / 2 - 50, primary.height / 2 - 50, 100, 100);
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(window.grab_input()) << "another client holds the keyboard or pointer";

  EXPECT_EQ(run({{"kind", "click"}, {"x", 0.5}, {"y", 0.5}}), (Json{{"success", true}, {"done", 1}}));
  ASSERT_TRUE(window.wait_for([](const auto& ev) { return count_kind(ev, XEventRecord::button_up) >= 1; }));
  const XEventRecord& down = window.events.front();
  EXPECT_EQ(down.kind, XEventRecord::button_down);
  EXPECT_EQ(down.button, 1u);
  // (width - 1) / 2 and (height - 1) / 2, halves to even.
  EXPECT_EQ(down.x_root, int(std::nearbyint((primary.width - 1) * 0.5)));
  EXPECT_EQ(down.y_root, int(std::nearbyint((primary.height - 1) * 0.5)));
}

TEST(RemoteInputX11, TextArrivesAsTyped) {
  PELBO_REQUIRE_DISPLAY();
  XTestWindow window(10, 10, 100, 100);
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(window.grab_input()) << "another client holds the keyboard or pointer";

  EXPECT_TRUE(succeeded(run({{"events", {{{"kind", "text"}, {"text", "hé😀"}}, {{"kind", "key"}, {"key", "Return"}}}}})));
  const std::u32string want = U"hé😀\n";
  std::u32string typed;
  ASSERT_TRUE(window.wait_for([&](const auto& ev) {
    typed.clear();
    for (const auto& e : ev)
      if (e.kind == XEventRecord::key_down && e.character) typed += e.character;
    return typed.size() >= want.size();
  })) << "typed so far: " << typed.size() << " characters";
  EXPECT_EQ(typed, want);
}

TEST(RemoteInputX11, CombinationPressesAndReleasesInOrder) {
  PELBO_REQUIRE_DISPLAY();
  XTestWindow window(10, 10, 100, 100);
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(window.grab_input()) << "another client holds the keyboard or pointer";

  EXPECT_TRUE(succeeded(run({{"kind", "key"}, {"key", "ctrl+shift+t"}})));
  ASSERT_TRUE(window.wait_for([](const auto& ev) { return count_kind(ev, XEventRecord::key_up) >= 3; }));
  std::vector<std::string> seen;
  for (const auto& e : window.events) {
    std::string name = e.keysym == XK_Control_L ? "ctrl" : e.keysym == XK_Shift_L ? "shift"
                       : (e.keysym == XK_t || e.keysym == XK_T) ? "t" : std::to_string(e.keysym);
    seen.push_back((e.kind == XEventRecord::key_down ? "down " : "up ") + name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"down ctrl", "down shift", "down t", "up t", "up shift", "up ctrl"}));
}
