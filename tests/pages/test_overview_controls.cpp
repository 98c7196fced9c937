#include <gtest/gtest.h>

#include "app_window/pages/overview_controls.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

namespace {

struct ControlsRig {
  FakeClock clock;
  FakeUiTimer timer{clock};
  TextCache texts;
  std::map<std::string, std::string> labels;
  std::map<std::string, double> sliders{{"volume", 0}, {"brightness", 0}};
  std::vector<std::string> moves, icons, toasts;
  bool brightness_row = false;
  struct Call {
    std::string action;
    Json payload;
    std::function<void(const Json&)> done;
  };
  std::vector<Call> calls;
  ControlsModel controls{PageEnv{clock, timer}, texts,
                         [this](const std::string& k, const std::string& t) { labels[k] = t; }, sink()};

  ControlsModel::Sink sink() {
    ControlsModel::Sink s;
    s.slider = [this](const std::string& n) { return sliders[n]; };
    s.move = [this](const std::string& n, int level) {
      sliders[n] = level;
      moves.push_back(n + "=" + std::to_string(level));
    };
    s.mute_icon = [this](bool muted) { icons.push_back(muted ? "mute" : "volume"); };
    s.show_brightness = [this] { brightness_row = true; };
    s.run = [this](const std::string& a, const Json& p, std::function<void(const Json&)> done) {
      calls.push_back({a, p, std::move(done)});
    };
    s.error_toast = [this](const std::string& t, const std::string& m) { toasts.push_back(t + ": " + m); };
    return s;
  }
  // The user drags the slider to `level`.
  void drag(const std::string& slider, double level) {
    sliders[slider] = level;
    if (slider == "volume")
      controls.volume_moved(level);
    else
      controls.brightness_moved(level);
  }
};

}  // namespace

TEST(OverviewControls, ADragSendsOnlyItsLastPositionAfterAQuarterSecond) {
  ControlsRig rig;
  rig.controls._sync_volume(10, false);
  EXPECT_EQ(rig.labels["volume"], "10%");
  EXPECT_EQ(rig.moves, std::vector<std::string>{"volume=10"});
  for (int level = 20; level <= 60; level += 10) {
    rig.drag("volume", level + 0.4);
    EXPECT_EQ(rig.labels["volume"], std::to_string(level) + "%");
    rig.timer.advance(0.1);
  }
  EXPECT_TRUE(rig.calls.empty());
  rig.timer.advance(0.149);
  EXPECT_TRUE(rig.calls.empty());
  rig.timer.advance(0.001);
  ASSERT_EQ(rig.calls.size(), 1u);
  EXPECT_EQ(rig.calls[0].action, "volume_control");
  EXPECT_EQ(rig.calls[0].payload, (Json{{"action", "set"}, {"level", 60}}));
  EXPECT_TRUE(rig.controls.in_flight());

  // A record during the request is ignored, however old the last move.
  rig.clock.advance(10);
  rig.controls._sync_volume(10, false);
  EXPECT_EQ(rig.labels["volume"], "60%");

  // The result starts a fresh 3 s hold-off: a record 2 s later is ignored,
  // one 4 s later is taken.
  rig.calls[0].done({{"success", true}, {"action", "set"}, {"level", 60}, {"muted", false}});
  EXPECT_FALSE(rig.controls.in_flight());
  rig.clock.advance(2);
  rig.controls._sync_volume(10, false);
  EXPECT_EQ(rig.labels["volume"], "60%");
  rig.clock.advance(2);
  rig.controls._sync_volume(10, false);
  EXPECT_EQ(rig.labels["volume"], "10%");
  EXPECT_EQ(rig.moves.back(), "volume=10");
  // Moving it from code is no user move: the next record is taken at once.
  rig.controls._sync_volume(25, true);
  EXPECT_EQ(rig.labels["volume"], "Muted");
  EXPECT_EQ(rig.icons, std::vector<std::string>{"mute"});
  EXPECT_EQ(rig.calls.size(), 1u);
}

TEST(OverviewControls, MuteButtonAndResults) {
  ControlsRig rig;
  EXPECT_EQ(rig.labels.count("volume"), 0u);  // "—" until a level is known
  rig.controls.toggle_mute();  // the mute state is not known: "mute"
  ASSERT_EQ(rig.calls.size(), 1u);
  EXPECT_EQ(rig.calls[0].payload, (Json{{"action", "mute"}}));
  // The media-key fallback carries neither level nor mute state: nothing shown changes.
  rig.calls[0].done({{"success", true}, {"action", "mute"}, {"method", "media_keys"}});
  EXPECT_EQ(rig.labels.count("volume"), 0u);
  EXPECT_TRUE(rig.icons.empty());
  rig.clock.advance(5);
  rig.controls._sync_volume(40, true);
  rig.controls.toggle_mute();
  EXPECT_EQ(rig.calls[1].payload, (Json{{"action", "unmute"}}));
  rig.calls[1].done({{"success", true}, {"level", 40}, {"muted", false}});
  EXPECT_EQ(rig.labels["volume"], "40%");
  EXPECT_EQ(rig.icons, (std::vector<std::string>{"mute", "volume"}));
}

TEST(OverviewControls, AFailedChangeKeepsTheRequestedLevelUntilARecordAfterTheHoldOff) {
  ControlsRig rig;
  rig.controls._sync_volume(20, false);
  rig.drag("volume", 70);
  rig.timer.advance(0.25);
  ASSERT_EQ(rig.calls.size(), 1u);
  rig.calls[0].done({{"success", false}, {"action", "set"}, {"error", "No audio device."}});
  rig.controls.toggle_mute();
  rig.calls[1].done({{"success", false}});
  EXPECT_EQ(rig.toasts, (std::vector<std::string>{"Volume: No audio device.", "Volume: Couldn't change the volume."}));
  EXPECT_EQ(rig.labels["volume"], "70%");
  rig.clock.advance(2.9);
  rig.controls._sync_volume(20, false);
  EXPECT_EQ(rig.labels["volume"], "70%");
  rig.clock.advance(0.1);
  rig.controls._sync_volume(20, false);
  EXPECT_EQ(rig.labels["volume"], "20%");

  // A result that comes while a newer move waits leaves the level alone.
  rig.drag("volume", 30);
  rig.timer.advance(0.25);
  rig.drag("volume", 35);
  rig.calls[2].done({{"success", true}, {"level", 30}, {"muted", false}});
  EXPECT_EQ(rig.labels["volume"], "35%");
  EXPECT_EQ(rig.controls.volume_level(), 35);
}

TEST(OverviewControls, BrightnessRowFollowsTheRecordAndTheHand) {
  ControlsRig rig;
  rig.controls._sync_brightness(nullptr);
  rig.controls.enable_brightness(std::nullopt);
  EXPECT_FALSE(rig.brightness_row);
  // A record with a brightness shows the row even without a start-up read.
  rig.controls._sync_brightness(55);
  EXPECT_TRUE(rig.brightness_row);
  EXPECT_EQ(rig.labels["brightness"], "55%");
  EXPECT_EQ(rig.sliders["brightness"], 55);
  rig.controls._sync_brightness(60);  // the keyboard changed it
  EXPECT_EQ(rig.labels["brightness"], "60%");

  rig.drag("brightness", 80);
  rig.timer.advance(0.399);
  EXPECT_TRUE(rig.calls.empty());
  rig.controls._sync_brightness(60);  // an apply is scheduled
  rig.timer.advance(0.001);
  ASSERT_EQ(rig.calls.size(), 1u);
  EXPECT_EQ(rig.calls[0].action, "set_brightness");
  EXPECT_EQ(rig.calls[0].payload, (Json{{"level", 80}}));
  rig.calls[0].done({{"success", false}, {"error", "This display doesn't support software brightness control."}});
  EXPECT_EQ(rig.toasts,
            std::vector<std::string>{"Brightness: This display doesn't support software brightness control."});
  rig.clock.advance(19);
  rig.controls._sync_brightness(60);  // within 20 s of the move
  EXPECT_EQ(rig.labels["brightness"], "80%");
  rig.clock.advance(1);
  rig.controls._sync_brightness(60);
  EXPECT_EQ(rig.labels["brightness"], "60%");
  rig.controls.enable_brightness(30);
  EXPECT_EQ(rig.labels["brightness"], "30%");
}

TEST(OverviewControls, ActionTablesAndLabels) {
  EXPECT_EQ(media_label("play_pause"), "Media play/pause");
  std::vector<std::string> labels;
  for (const auto& a : media_actions()) labels.push_back(a.label + "|" + a.action + "|" + a.payload.dump());
  for (const auto& a : quick_actions()) labels.push_back(a.label + "|" + a.action + "|" + a.payload.dump());
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Media prev|media_control|{\"action\":\"prev\"}",
                        "Media play/pause|media_control|{\"action\":\"play_pause\"}",
                        "Media next|media_control|{\"action\":\"next\"}",
                        "Lock PC|power_action|{\"action\":\"lock\"}",
                        "Screenshot|take_screenshot|{}",
                        "Show desktop|window_action|{\"action\":\"minimize_all\"}",
                        "Open Downloads|open_folder|{\"path\":\"downloads\"}",
                    }));
}
