// Volume decisions on fake speakers, the media-key fall-back, and app volume.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_audio.h"
#include "tools/app_volume.h"
#include "tools/audio_tools.h"

using namespace pelbo;
using pelbo::platform::MediaKey;

namespace {

struct VolumeCase {
  const char* action;
  std::optional<double> level;
  double scalar_before;
  bool muted_before;
  int level_after;
  bool muted_after;
  const char* message;
};

TEST(SetVolume, DecisionsOnTheEndpoint) {
  const VolumeCase cases[] = {
      {"set", 150, 0.5, false, 100, false, "Volume is now 100%."},
      {"set", -5, 0.5, true, 0, true, "Audio muted."},  // 0 % leaves mute as it was
      {"set", 30, 0.8, true, 30, false, "Volume is now 30%."},
      {" SET ", 42.9, 0.1, false, 42, false, "Volume is now 42%."},
      {"up", {}, 0.95, true, 100, false, "Volume is now 100%."},
      {"down", {}, 0.05, true, 0, true, "Audio muted."},
      {"down", {}, 0.55, false, 45, false, "Volume is now 45%."},
      {"toggle", {}, 0.6, true, 60, false, "Audio unmuted at 60%."},
      {"toggle_mute", {}, 0.6, false, 60, true, "Audio muted."},
      {"mute", {}, 0.6, false, 60, true, "Audio muted."},
      {"unmute", {}, 0.25, true, 25, false, "Audio unmuted at 25%."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + (c.level ? std::to_string(*c.level) : "-"));
    pelbo::testing::ScopedFakeAudio fake;
    fake.audio->scalar = c.scalar_before;
    fake.audio->muted = c.muted_before;
    Json r = set_volume(c.action, c.level);
    EXPECT_EQ(r, (Json{{"success", true},
                       {"action", std::string(c.action) == " SET " ? "set" : c.action},
                       {"level", c.level_after},
                       {"muted", c.muted_after},
                       {"message", c.message}}));
    EXPECT_TRUE(fake.audio->presses.empty());
  }
}

TEST(SetVolume, EarlyAnswers) {
  pelbo::testing::ScopedFakeAudio fake;
  EXPECT_EQ(set_volume("set"), (Json{{"success", false}, {"error", "A level from 0 to 100 is required."}}));
  EXPECT_EQ(set_volume("louder"), (Json{{"success", false}, {"error", "Unknown volume action: louder"}}));
  EXPECT_DOUBLE_EQ(fake.audio->scalar, 0.5);
}

TEST(SetVolume, WithoutAnEndpointTheMediaKeysStandIn) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.audio->has_endpoint = false;

  EXPECT_EQ(set_volume("up"), (Json{{"success", true}, {"action", "up"}, {"method", "media_keys"}}));
  EXPECT_EQ(set_volume("down"), (Json{{"success", true}, {"action", "down"}, {"method", "media_keys"}}));
  // The mute key only toggles: the answer says the state is unknown.
  Json mute = volume_control("unmute");
  EXPECT_EQ(mute["method"], "media_keys");
  EXPECT_EQ(mute["message"], "I pressed the mute key, but I can't tell whether the sound is now muted or unmuted.");
  EXPECT_FALSE(mute.contains("muted"));
  EXPECT_EQ(fake.audio->presses, (std::vector<std::pair<MediaKey, int>>{
                                     {MediaKey::VolumeUp, 5}, {MediaKey::VolumeDown, 5}, {MediaKey::Mute, 1}}));

  EXPECT_EQ(set_volume("set", 40), (Json{{"success", false}, {"error", "Core Audio unavailable"}, {"action", "set"}}));
  EXPECT_EQ(set_volume("toggle"), (Json{{"success", false}, {"error", "Core Audio unavailable"}, {"action", "toggle"}}));
  fake.audio->keys_work = false;
  EXPECT_EQ(set_volume("up"), (Json{{"success", false}, {"error", "Core Audio unavailable"}, {"action", "up"}}));
}

TEST(SetVolume, AFailingEndpointFallsBackWithItsReason) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.audio->read_failure = "GetMasterVolumeLevelScalar failed";
  EXPECT_EQ(set_volume("mute")["method"], "media_keys");
  EXPECT_EQ(set_volume("set", 10),
            (Json{{"success", false}, {"error", "GetMasterVolumeLevelScalar failed"}, {"action", "set"}}));
  EXPECT_EQ(get_volume(), (Json{{"success", false}, {"error", "GetMasterVolumeLevelScalar failed"}}));
}

TEST(VolumeControl, AliasesAndState) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.audio->scalar = 0.2;
  EXPECT_EQ(volume_control(" Volume_Up ")["level"], 30);
  EXPECT_EQ(volume_control("increase")["level"], 40);
  EXPECT_EQ(volume_control("decrease")["level"], 30);
  EXPECT_EQ(volume_control("volume_down")["action"], "down");
  EXPECT_EQ(get_volume(), (Json{{"success", true}, {"level", 20}, {"muted", false}}));
  fake.audio->has_endpoint = false;
  EXPECT_EQ(get_volume(), (Json{{"success", false}, {"error", "Audio endpoint unavailable."}}));
}

TEST(AppVolume, MatchesSessionsByProcessName) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.audio->sessions_state = {{0, "", 1.0, false},           // the system sounds
                                {11, "chrome.exe", 1.0, false},
                                {12, "msedge.exe", 1.0, false},
                                {13, "chrome.exe", 1.0, false},
                                {14, "Spotify.exe", 1.0, false},
                                {15, "", 1.0, false}};         // name unreadable
  EXPECT_EQ(app_volume("Browser", {}, true),
            (Json{{"success", true}, {"apps", {"chrome.exe", "msedge.exe"}}, {"message", "Muted chrome.exe, msedge.exe"}}));
  EXPECT_TRUE(fake.audio->sessions_state[1].muted && fake.audio->sessions_state[2].muted &&
              fake.audio->sessions_state[3].muted);
  EXPECT_FALSE(fake.audio->sessions_state[4].muted);

  EXPECT_EQ(app_volume("spotify.exe", 140)["message"], "Set to 100%: Spotify.exe.");
  EXPECT_DOUBLE_EQ(fake.audio->sessions_state[4].volume, 1.0);
  EXPECT_EQ(app_volume("edge", 30, false)["message"], "Unmuted msedge.exe.");
  EXPECT_DOUBLE_EQ(fake.audio->sessions_state[2].volume, 0.3);
  EXPECT_EQ(app_volume("chrome")["message"], "Set to: chrome.exe");

  EXPECT_EQ(app_volume("Zoom", {}, true),
            (Json{{"success", false}, {"error", "Zoom isn't playing any sound right now."}}));
  fake.audio->sessions_failure = "Core Audio is gone";
  EXPECT_THROW(app_volume("chrome", 10), std::runtime_error);
}

}  // namespace
