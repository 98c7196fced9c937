// Remote input: the mapping of places, the batch rules and the key, wheel
// and text translations, against a recording input device.
#include <gtest/gtest.h>

#include "config.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/temp_dir.h"
#include "tools/remote_input.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeInput;
using pelbo::testing::FakeScreen;
using pelbo::testing::ScopedEnv;

namespace {

// Sets PELBO_REMOTE_CONTROL in the program's settings for one test, as a
// reload of the settings files would.
class ScopedRemoteSetting {
 public:
  explicit ScopedRemoteSetting(const std::string& value) : saved_(config::config().env(KEY)) {
    config::config().set_env(KEY, value);
  }
  ~ScopedRemoteSetting() { config::config().set_env(KEY, saved_.value_or("")); }

 private:
  static constexpr const char* KEY = "PELBO_REMOTE_CONTROL";
  std::optional<std::string> saved_;
};

// A 1920x1080 primary with a second monitor of the same size to its left.
FakeScreen two_monitors() { return FakeScreen({{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}}, 0); }

struct Rig {
  FakeScreen screen = two_monitors();
  FakeInput input;
  FakeClock clock;
  ScopedRemoteSetting remote_on{""};
  Json run(const Json& payload) { return perform(payload, {input, screen, clock}); }
};

}  // namespace

TEST(RemoteInput, TargetPointTable) {
  FakeScreen screen = two_monitors();
  const Json left_frame = {{"left", -1920}, {"top", 0}, {"width", 1920}, {"height", 1080}};
  struct Case {
    Json event;
    Json frame;
    std::optional<platform::Point> want;
  } cases[] = {
      {{{"x", 0}, {"y", 0}}, left_frame, platform::Point{-1920, 0}},
      {{{"x", 1}, {"y", 1}}, left_frame, platform::Point{-1, 1079}},
      {{{"x", 1.7}, {"y", -3}}, left_frame, platform::Point{-1, 0}},                  // fractions held to 0..1
      {{{"x", 1}, {"y", 1}}, nullptr, platform::Point{1919, 1079}},                   // primary without a frame
      {{{"x", 1}, {"y", 1}}, {{"left", 5}, {"width", 0}, {"height", 9}}, platform::Point{1919, 1079}},
      {{{"x", 0.5}, {"y", 0.5}}, nullptr, platform::Point{960, 540}},                 // 959.5 and 539.5: to even
      {{{"x", 0.5}, {"y", 0.5}}, {{"left", 0}, {"top", 0}, {"width", 4}, {"height", 2}}, platform::Point{2, 0}},
      {{{"x", "0.25"}, {"y", "junk"}}, left_frame, platform::Point{-1440, 0}},        // numeric text; junk is 0
      {{{"x", 1}, {"y", 1}}, {{"left", 3000}, {"top", 2000}, {"width", 100}, {"height", 100}},
       platform::Point{1919, 1079}},                                                   // held inside the desktop
      {{{"x", 0.5}}, nullptr, std::nullopt},                                           // no place without y
      {{{"x", "nan"}, {"y", "inf"}}, left_frame, platform::Point{-1920, 0}},          // not numbers: 0
      {{{"x", 0}, {"y", 1}}, {{"left", 0}, {"top", 0}, {"width", "inf"}, {"height", 9}},
       platform::Point{0, 1079}},                                                      // such a frame is ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(target_point(RemoteInputEvent::from_json(c.event), screen_frame(c.frame), screen), c.want)
        << c.event.dump() << " in " << c.frame.dump();
}

TEST(RemoteInput, ClickMovesThenPressesAndReleasesWithTheEventsOwnFrame) {
  Rig rig;
  Json answer = rig.run({{"events",
                          {{{"kind", "CLICK"}, {"x", 0}, {"y", 0}, {"button", "Right"}},
                           {{"type", "double"}, {"x", 0}, {"y", 0}, {"frame", {{"left", 10}, {"top", 20}, {"width", 5}, {"height", 5}}}},
                           {{"kind", "down"}, {"button", "side"}},
                           {{"kind", "up"}}}},
                         {"frame", {{"left", -1920}, {"top", 0}, {"width", 1920}, {"height", 1080}}}});
  EXPECT_EQ(answer, (Json{{"success", true}, {"done", 4}}));
  EXPECT_EQ(rig.input.calls, (std::vector<std::string>{"move -1920 0", "down right", "up right", "move 10 20",
                                                       "down left", "up left", "down left", "up left", "down left",
                                                       "up left"}));
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<double>{0.030, 0.030, 0.030}));
}

TEST(RemoteInput, KeyCombinationsPressInOrderAndReleaseInReverse) {
  Rig rig;
  EXPECT_TRUE(succeeded(rig.run({{"kind", "key"}, {"key", "ctrl+ Shift +t"}})));
  EXPECT_EQ(rig.input.calls, (std::vector<std::string>{"key 17 down", "key 16 down", "key 84 down", "key 84 up",
                                                       "key 16 up", "key 17 up"}));
  rig.input.calls.clear();
  EXPECT_TRUE(succeeded(rig.run({{"kind", "key"}, {"key", "!"}})));  // the key of "1", unshifted
  EXPECT_EQ(rig.input.calls, (std::vector<std::string>{"key 49 down", "key 49 up"}));

  for (const char* unknown : {"ctrl+ñ", "ctrl+bogus", "+", "~"}) {
    rig.input.calls.clear();
    Json answer = rig.run({{"kind", "key"}, {"key", unknown}});
    EXPECT_EQ(answer, (Json{{"success", false}, {"error", std::string("Unknown key '") + unknown + "'."}, {"done", 0}}));
    EXPECT_TRUE(rig.input.calls.empty()) << unknown;
  }
}

TEST(RemoteInput, AFailedKeyStillReleasesWhatWentDown) {
  Rig rig;
  rig.input.fail_on = "key 84 down";
  Json answer = rig.run({{"kind", "key"}, {"key", "ctrl+shift+t"}});
  EXPECT_EQ(answer, (Json{{"success", false}, {"error", "Couldn't send that input (fake failure)."}, {"done", 0}}));
  EXPECT_EQ(rig.input.calls,
            (std::vector<std::string>{"key 17 down", "key 16 down", "key 84 down", "key 16 up", "key 17 up"}));
}

TEST(RemoteInput, WheelUnits) {
  Rig rig;
  rig.run({{"events",
            {{{"kind", "scroll"}, {"dy", 1}},
             {{"kind", "scroll"}, {"dy", -0.5}, {"dx", "2"}},
             {{"kind", "scroll"}, {"dy", "x"}, {"dx", 0.3333}},
             {{"kind", "scroll"}, {"dy", 1e30}}}}});
  EXPECT_EQ(rig.input.calls, (std::vector<std::string>{"wheel v -120", "wheel v 60", "wheel h 240", "wheel h 39",
                                                       "wheel v -2147483648"}));
}

TEST(RemoteInput, TextIsTypedAsUnicodeWithEnterForLineFeeds) {
  Rig rig;
  Json answer = rig.run({{"kind", "text"}, {"text", "hé\n😀"}});
  EXPECT_EQ(answer, (Json{{"success", true}, {"done", 1}}));
  EXPECT_EQ(rig.input.calls, (std::vector<std::string>{"unicode 0068", "unicode 00e9", "key 13 down", "key 13 up",
                                                       "unicode d83d de00"}));
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<double>{0.004, 0.004, 0.004}));

  rig.input.calls.clear();
  rig.run({{"kind", "text"}, {"text", std::string(600, 'a')}});
  EXPECT_EQ(rig.input.calls.size(), MAX_TEXT);
}

TEST(RemoteInput, BatchRules) {
  Rig rig;
  Json many = Json::array();
  for (int i = 0; i < 45; ++i) many.push_back({{"kind", "move"}, {"x", 0}, {"y", 0}});
  many.push_back(7);  // not a record: dropped
  EXPECT_EQ(rig.run({{"events", many}}), (Json{{"success", true}, {"done", MAX_EVENTS}}));

  Json third_unknown = {{"events", {{{"kind", "move"}}, {{"kind", "move"}}, {{"kind", "Wiggle"}}, {{"kind", "move"}}}}};
  EXPECT_EQ(rig.run(third_unknown), (Json{{"success", false}, {"error", "Unknown input 'wiggle'."}, {"done", 2}}));

  EXPECT_EQ(rig.run({{"events", {1, "two"}}}), (Json{{"success", false}, {"error", "No input given."}}));
  EXPECT_EQ(rig.run(Json::array()), (Json{{"success", false}, {"error", "No input given."}}));

  rig.input.fail_on = "move";
  EXPECT_EQ(rig.run({{"kind", "move"}, {"x", 0}, {"y", 0}}),
            (Json{{"success", false}, {"error", "Couldn't send that input (fake failure)."}, {"done", 0}}));
}

TEST(RemoteInput, SwitchedOffThroughTheSettings) {
  for (const char* value : {"0", " OFF ", "false", "no"}) {
    Rig rig;
    ScopedRemoteSetting off(value);
    EXPECT_FALSE(enabled());
    EXPECT_EQ(rig.run({{"kind", "click"}, {"x", 0}, {"y", 0}}),
              (Json{{"success", false}, {"error", "Remote control is switched off on this PC (PELBO_REMOTE_CONTROL=0)."}}));
    EXPECT_TRUE(rig.input.calls.empty());
  }
  ScopedRemoteSetting on("1");
  EXPECT_TRUE(enabled());
  // The process environment is only where the settings came from at start.
  ScopedEnv stale("PELBO_REMOTE_CONTROL", "off");
  EXPECT_TRUE(enabled());
}
