#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "app_window/app.h"
#include "app_window/voice_pill.h"
#include "base/files.h"
#include "base/paths.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "prefs.h"
#include "support/fake_voice.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "tray.h"

using namespace pelbo;
using pelbo::testing::TempDir;
using pelbo::testing::with_interp;

namespace {

// One-shot timers that fire only when the test moves time on.
class ManualTimer final : public UiTimer {
 public:
  std::string arm(long long ms, std::function<void()> fire) override {
    const std::string id = "t" + std::to_string(++counter_);
    timers_[id] = {now_ + ms, std::move(fire)};
    return id;
  }
  void cancel(const std::string& id) override { timers_.erase(id); }
  void advance(long long ms) {
    now_ += ms;
    for (bool fired = true; fired;) {
      fired = false;
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first > now_) continue;
        auto fire = std::move(it->second.second);
        timers_.erase(it);
        fire();
        fired = true;
        break;
      }
    }
  }

 private:
  long long now_ = 0;
  int counter_ = 0;
  std::map<std::string, std::pair<long long, std::function<void()>>> timers_;
};

struct Toast {
  std::string title, message, kind;
};

// The window with the quiet wake word, a data folder of its own, toasts,
// tray refreshes and opened folders written down.
struct VoiceRig {
  explicit VoiceRig(tk::Interp& tk_) : tk(tk_), saved(program_paths()) {
    ProgramPaths paths = saved;
    paths.data_dir = data.path();
    set_program_paths(paths);
    AppOptions o;
    o.timer = &timer;
    o.screen = std::make_pair(1366, 768);
    o.read_brightness = [] { return std::optional<int>(); };
    o.collect_telemetry = [] { return Json::object(); };
    o.toast = [this](const std::string& t, const std::string& m, const std::string&, const std::string& k, double) {
      toasts.push_back({t, m, k});
    };
    o.make_voice = [this](hey_pelbo::HeyPelbo::OnState s, hey_pelbo::HeyPelbo::OnReply r) {
      ++made;
      if (offline) {
        // The real model download, from a site that is not there.
        hey_pelbo::HeyPelboOptions v = pelbo::testing::quiet_options();
        v.model = [](std::stop_token stop, std::function<void()> on_loading) {
          hey_pelbo::ModelOptions m;
          m.site = "http://127.0.0.1:1";
          m.on_loading = std::move(on_loading);
          m.stop = stop;
          return hey_pelbo::ensure_model(m);
        };
        return std::make_unique<hey_pelbo::HeyPelbo>(std::move(s), std::move(r), std::move(v));
      }
      if (!broken) return pelbo::testing::quiet_voice(std::move(s), std::move(r));
      hey_pelbo::HeyPelboOptions lacking;
      lacking.audio = []() -> std::unique_ptr<hey_pelbo::AudioSource> { throw std::runtime_error("no libvosk here"); };
      lacking.log = [](const std::string&) {};
      return std::make_unique<hey_pelbo::HeyPelbo>(std::move(s), std::move(r), std::move(lacking));
    };
    o.open_folder = [this](const std::string& folder) {
      std::lock_guard lock(opened_mutex);
      opened.push_back(folder);
    };
    app = std::make_unique<PelboDesktopApp>(tk, std::move(o));
    app->refresh_tray = [this] { ++refreshes; };
  }
  ~VoiceRig() {
    app.reset();
    set_program_paths(saved);
  }
  // Pumps the window's queue until `done` holds; false after 10 s.
  bool pump_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      app->pump();
      tk.call({"update"});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool pill_says(const std::string& title, const std::string& body) {
    return pump_until([&] { return app->voice_pill && app->voice_pill->title() == title && app->voice_pill->body() == body; });
  }
  std::optional<Json> pref(const std::string& key) {
    Json all = prefs::load();
    if (!all.contains(key)) return std::nullopt;
    return all[key];
  }
  bool file_has(const std::string& key) {
    std::optional<Json> file = parse_json(read_file(prefs::prefs_path(data.path())).value_or("{}"));
    return file && file->contains(key);
  }

  tk::Interp& tk;
  TempDir data;
  ProgramPaths saved;
  ManualTimer timer;
  std::vector<Toast> toasts;
  int made = 0, refreshes = 0;
  bool broken = false;  // the next wake word lacks its speech library
  bool offline = false;  // the next one downloads its model without internet
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  std::unique_ptr<PelboDesktopApp> app;
};

TEST(AppVoice, SwitchingMutingAndTheirPrefsToastsAndTray) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    VoiceRig rig(tk);
    PelboDesktopApp& app = *rig.app;

    app.toggle_mic_mute();  // off: only the hint
    ASSERT_EQ(rig.toasts.size(), 1u);
    EXPECT_EQ(rig.toasts[0].message, "Hey Pelbo is off; turn it on from the tray menu first.");
    EXPECT_FALSE(rig.file_has("mic_muted"));
    EXPECT_EQ(rig.refreshes, 0);

    app.toggle_hey_pelbo();
    EXPECT_TRUE(app.voice_on);
    EXPECT_EQ(rig.pref("hey_pelbo"), true);
    EXPECT_EQ(rig.toasts.back().message, "On. Say \"Hey Pelbo\" any time.");
    EXPECT_EQ(rig.toasts.back().kind, "success");
    EXPECT_EQ(rig.refreshes, 1);
    ASSERT_TRUE(rig.pump_until([&] { return app.voice_pill != nullptr; }));  // idle arrived
    EXPECT_FALSE(app.voice_pill->shown());

    app.toggle_mic_mute();
    EXPECT_TRUE(app.voice_muted);
    EXPECT_EQ(rig.pref("mic_muted"), true);
    EXPECT_EQ(rig.toasts.back().title, "Microphone");
    EXPECT_EQ(rig.toasts.back().message, "Muted. Pelbo won't listen until you unmute.");
    app.toggle_mic_mute();
    EXPECT_EQ(rig.pref("mic_muted"), false);
    EXPECT_EQ(rig.toasts.back().message, "Listening for \"Hey Pelbo\".");
    EXPECT_EQ(rig.refreshes, 3);

    app.toggle_hey_pelbo();
    EXPECT_FALSE(app.voice);
    EXPECT_FALSE(app.voice_on);
    EXPECT_EQ(rig.pref("hey_pelbo"), false);
    EXPECT_EQ(rig.toasts.back().message, "Off. The microphone is closed.");
    EXPECT_EQ(rig.toasts.back().kind, "info");
    EXPECT_EQ(rig.refreshes, 4);

    // The start-up's start follows the prefs: off now.
    app._voice_autostart();
    EXPECT_FALSE(app.voice);
    prefs::set("hey_pelbo", true);
    prefs::set("mic_muted", true);
    app._voice_autostart();
    ASSERT_TRUE(app.voice);
    EXPECT_TRUE(app.voice->muted());

    // The tray's entries reach the same controls; its check marks follow.
    TrayActions tray;
    app.add_voice_tray_actions(tray);
    EXPECT_TRUE(tray.predicates.at("voice_enabled")());
    EXPECT_TRUE(tray.predicates.at("mic_muted")());
    tray.actions.at("toggle_mic")();
    EXPECT_FALSE(tray.predicates.at("mic_muted")());
    tray.actions.at("toggle_voice")();
    EXPECT_FALSE(tray.predicates.at("voice_enabled")());
    for (const char* name : {"talk", "train_voice"}) EXPECT_TRUE(tray.actions.count(name)) << name;
  });
}

TEST(AppVoice, TrainingAndTalkingStartTheWakeWordAndAskLater) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    VoiceRig rig(tk);
    PelboDesktopApp& app = *rig.app;
    prefs::set("hey_pelbo", false);

    app.talk_now();  // starts it without a pref change, triggers 1.5 s later
    ASSERT_TRUE(app.voice);
    EXPECT_EQ(rig.pref("hey_pelbo"), false);
    ASSERT_TRUE(rig.pump_until([&] { return app.voice->state() == "idle"; }));
    rig.timer.advance(1500);
    ASSERT_TRUE(rig.pill_says("Pelbo is listening", "Listening…"));
    EXPECT_TRUE(app.voice_pill->shown());
    app.toggle_hey_pelbo();
    EXPECT_FALSE(app.voice_pill->shown());  // off hides it at once

    app.train_hey_pelbo();
    EXPECT_EQ(rig.pref("hey_pelbo"), true);
    EXPECT_EQ(rig.toasts.back().title, "Train Hey Pelbo");
    EXPECT_EQ(rig.toasts.back().message, "After each beep, say “Hey Pelbo” normally, as you usually would. 5 times.");
    ASSERT_TRUE(rig.pump_until([&] { return app.voice->state() == "idle"; }));
    EXPECT_NE(app.voice->state(), "training");
    rig.timer.advance(3000);
    ASSERT_TRUE(rig.pill_says("Learning your voice", "Say “Hey Pelbo” (1 of 5)"));

    app._voice_trained(Json{{"success", true}, {"profile", {{"name_conf", 0.4}}}, {"message", "Trained."}});
    EXPECT_EQ(rig.pref("wake_profile"), (Json{{"name_conf", 0.4}}));
    EXPECT_EQ(rig.toasts.back().kind, "success");
    EXPECT_EQ(rig.toasts.back().message, "Trained.");
    app._voice_trained(Json{{"success", false}, {"error", "Only 2 of 5."}});
    EXPECT_EQ(rig.toasts.back().message, "Only 2 of 5.");
    EXPECT_EQ(rig.toasts.back().kind, "error");
    app._voice_trained(Json{{"success", false}});
    EXPECT_EQ(rig.toasts.back().message, "Training didn't work.");
    EXPECT_EQ(rig.pref("wake_profile"), (Json{{"name_conf", 0.4}}));  // a failure keeps the old profile
  });
}

TEST(AppVoice, StatesAndRepliesBecomeToastsAndFoldersOpenOnlyAsFolders) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    VoiceRig rig(tk);
    PelboDesktopApp& app = *rig.app;
    app._voice_state("error", "Microphone unavailable: Device unavailable");
    app._voice_state("error", "");
    app._voice_state("loading", hey_pelbo::LOADING_DETAIL);
    ASSERT_EQ(rig.toasts.size(), 3u);
    EXPECT_EQ(rig.toasts[0].message, "Microphone unavailable: Device unavailable");
    EXPECT_EQ(rig.toasts[0].kind, "error");
    EXPECT_EQ(rig.toasts[1].message, "The microphone isn't available.");
    EXPECT_EQ(rig.toasts[2].kind, "info");
    EXPECT_EQ(app.voice_pill->body(), hey_pelbo::LOADING_DETAIL);

    app._voice_reply(Json{{"reply", "Done."}, {"audio_base64", "SUQz"}, {"query", "open notepad"}});
    EXPECT_EQ(rig.toasts.size(), 3u);  // spoken by the wake word: no toast
    EXPECT_EQ(app.voice_pill->transcript(), "open notepad");
    app._voice_reply(Json{{"reply", "It's sunny."}, {"transcript", "weather"}});
    EXPECT_EQ(rig.toasts.back().title, "Pelbo");
    EXPECT_EQ(rig.toasts.back().message, "It's sunny.");
    EXPECT_EQ(rig.toasts.back().kind, "info");
    app._voice_reply(Json{{"success", false}, {"error", "Couldn't reach the hub: refused"}});
    EXPECT_EQ(rig.toasts.back().message, "Couldn't reach the hub: refused");
    EXPECT_EQ(rig.toasts.back().kind, "error");

    const fs::path folder = rig.data / "reports";
    fs::create_directories(folder);
    const fs::path program = rig.data.write("reports/tool.exe", "MZ");
    app._voice_reply(Json{{"reply", "Here."}, {"ui", {{"panel", "files"}}}});
    app._voice_reply(Json{{"reply", "Here."}, {"ui", {{"panel", "files"}, {"path", path_utf8(program)}}}});
    app._voice_reply(Json{{"reply", "Here."}, {"ui", {{"panel", "files"}, {"path", path_utf8(rig.data / "absent")}}}});
    app._voice_reply(Json{{"reply", "Here."}, {"ui", {{"panel", "apps"}, {"path", path_utf8(folder)}}}});
    ASSERT_TRUE(rig.pump_until([&] {
      std::lock_guard lock(rig.opened_mutex);
      return rig.opened.size() >= 2;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(rig.opened_mutex);
    std::vector<std::string> opened = rig.opened;
    std::sort(opened.begin(), opened.end());
    std::vector<std::string> want = {path_utf8(home_dir()), path_utf8(folder)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(opened, want);

    // A wake word whose thread ended on a failure counts as off: switching
    // it on tries again with a fresh one.
    rig.broken = true;
    app.toggle_hey_pelbo();
    ASSERT_TRUE(rig.pump_until([&] { return rig.toasts.back().message == "Voice libraries are missing: no libvosk here"; }));
    ASSERT_TRUE(rig.pump_until([&] { return !app.voice_running(); }));
    app.toggle_mic_mute();
    EXPECT_EQ(rig.toasts.back().message, "Hey Pelbo is off; turn it on from the tray menu first.");
    rig.broken = false;
    app.toggle_hey_pelbo();
    EXPECT_EQ(rig.made, 2);
    EXPECT_TRUE(app.voice_running());

    app.closing = true;
    const size_t before = rig.toasts.size();
    app._voice_state("error", "late");
    app._voice_reply(Json{{"reply", "late"}});
    EXPECT_EQ(rig.toasts.size(), before);
  });
}

TEST(AppVoice, WithoutInternetAStartShowsOneErrorToastLeavesNoPartFileAndEndsOff) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    VoiceRig rig(tk);
    PelboDesktopApp& app = *rig.app;
    rig.offline = true;
    app._voice_autostart();  // on by default
    // The listener's reports reach the window in order, and the failure is
    // its last: a loading toast would have come before it.
    ASSERT_TRUE(rig.pump_until([&] {
      return std::any_of(rig.toasts.begin(), rig.toasts.end(), [](const Toast& t) { return t.kind == "error"; });
    }));
    EXPECT_FALSE(app.voice_running());
    ASSERT_EQ(rig.toasts.size(), 1u);
    EXPECT_EQ(rig.toasts[0].kind, "error");
    EXPECT_EQ(rig.toasts[0].message.rfind("Couldn't load the wake-word model: ", 0), 0u) << rig.toasts[0].message;
    const fs::path models = hey_pelbo::MODELS_DIR();
    EXPECT_TRUE(fs::is_directory(models));
    EXPECT_TRUE(fs::is_empty(models));  // no ".part" left behind
    EXPECT_FALSE(app.voice_on);
    EXPECT_EQ(rig.pref("hey_pelbo"), false);  // the next launch does not try again unasked
  });
}

// ---------------------------------------------------------------------------
// The pill

TEST(VoicePillRules, LooksBodiesAndPlace) {
  EXPECT_STREQ(pill_look("listening").title, "Pelbo is listening");
  EXPECT_STREQ(pill_look("thinking").dot, "#a78bfa");
  EXPECT_STREQ(pill_look("speaking").dot, "#34d399");
  EXPECT_STREQ(pill_look("loading").title, "Hey Pelbo");
  EXPECT_STREQ(pill_look("training").dot, "#f472b6");
  EXPECT_STREQ(pill_look("dreaming").dot, "#22d3ee");
  EXPECT_STREQ(pill_look("dreaming").title, "Pelbo");
  EXPECT_EQ(pill_body("thinking", "", ""), "Thinking…");
  EXPECT_EQ(pill_body("thinking", "", "open notepad"), "“open notepad”");
  EXPECT_EQ(pill_body("listening", "follow-up", "x"), "Anything else?");
  EXPECT_EQ(pill_body("listening", "", ""), "Listening…");
  EXPECT_EQ(pill_body("dreaming", "", ""), "Listening…");
  EXPECT_EQ(pill_body("speaking", "Done.", "x"), "Done.");
  const PillPlace p = place_pill(1920, 1080, 200, 50, 1.0);
  EXPECT_EQ(std::tie(p.width, p.height, p.left, p.top), std::make_tuple(260, 50, 830, 940));
  const PillPlace wide = place_pill(1366, 768, 480, 60, 1.5);
  EXPECT_EQ(std::tie(wide.width, wide.left, wide.top), std::make_tuple(480, 443, 618));
}

// A PNG of the pill as the screen shows it, for the gallery.
void grab_pill(tk::Interp& tk, const VoicePill& pill, const std::string& name) {
  tk.call({"update"});
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", pill.window()})), std::stoi(tk.call({"winfo", "rooty", pill.window()})),
                      std::stoi(tk.call({"winfo", "width", pill.window()})), std::stoi(tk.call({"winfo", "height", pill.window()}))};
  RgbaImage picture;
  ASSERT_EQ(platform::system_screen().grab(area, picture), "");
  fs::create_directories(PELBO_GALLERY_DIR);
  std::ofstream(fs::path(PELBO_GALLERY_DIR) / ("voice_pill_" + name + ".png"), std::ios::binary) << encode_png(picture);
}

TEST(VoicePill, EachStateShowsItsLineAndIdleHidesLater) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    VoiceRig rig(tk);
    ManualTimer timer;
    VoicePill pill(*rig.app, &timer);
    pill.show("idle");
    EXPECT_EQ(pill.window(), "");  // nothing is built for the quiet states

    pill.show("listening");
    EXPECT_TRUE(pill.shown());
    EXPECT_EQ(pill.title(), "Pelbo is listening");
    EXPECT_EQ(pill.body(), "Listening…");
    EXPECT_EQ(pill.dot_color(), "#22d3ee");
    tk.call({"update"});
    const int sw = std::stoi(tk.call({"winfo", "screenwidth", pill.window()}));
    const int sh = std::stoi(tk.call({"winfo", "screenheight", pill.window()}));
    const int x = std::stoi(tk.call({"winfo", "rootx", pill.window()}));
    const int y = std::stoi(tk.call({"winfo", "rooty", pill.window()}));
    const int w = std::stoi(tk.call({"winfo", "width", pill.window()}));
    const int h = std::stoi(tk.call({"winfo", "height", pill.window()}));
    EXPECT_EQ(y + h, sh - 90);
    EXPECT_LE(std::abs(x + w / 2 - sw / 2), 1);
    EXPECT_GE(w, 260);
    grab_pill(tk, pill, "listening");

    pill.heard("what's on my calendar today");
    pill.show("thinking");
    EXPECT_EQ(pill.body(), "“what's on my calendar today”");
    EXPECT_EQ(pill.dot_color(), "#a78bfa");
    grab_pill(tk, pill, "thinking");
    pill.show("speaking", "You have a dentist appointment at three and a call with Sam at five.");
    EXPECT_EQ(pill.title(), "Pelbo");
    grab_pill(tk, pill, "speaking");

    pill.show("idle");
    EXPECT_TRUE(pill.shown());
    timer.advance(1000);
    pill.show("listening", "follow-up");  // within the 1.8 s: stays up
    EXPECT_EQ(pill.body(), "Anything else?");
    grab_pill(tk, pill, "follow_up");
    timer.advance(2000);
    EXPECT_TRUE(pill.shown());
    pill.show("idle");
    EXPECT_EQ(pill.transcript(), "");
    timer.advance(1799);
    EXPECT_TRUE(pill.shown());
    timer.advance(1);
    tk.call({"update"});
    EXPECT_FALSE(pill.shown());

    pill.show("thinking");
    EXPECT_EQ(pill.body(), "Thinking…");
    pill.show("loading", hey_pelbo::LOADING_DETAIL);
    grab_pill(tk, pill, "loading");
    pill.show("training", "Say “Hey Pelbo” (2 of 5)");
    grab_pill(tk, pill, "training");
    for (const char* now : {"muted", "off", "error"}) {
      pill.show("listening");
      pill.show(now);
      EXPECT_FALSE(pill.shown()) << now;
    }

    // A click anywhere hides it; the next state shows it again.
    pill.show("listening");
    tk.call({"update"});
    tk.call({"event", "generate", pill.window() + ".inner.title", "<Button-1>"});
    tk.call({"update"});
    EXPECT_FALSE(pill.shown());
    pill.show("speaking", "Sure.");
    EXPECT_TRUE(pill.shown());

    // A window the toolkit lost is built anew.
    const std::string old = pill.window();
    tk.call({"destroy", old});
    pill.show("listening");
    EXPECT_NE(pill.window(), old);
    EXPECT_TRUE(pill.shown());
    pill.hide();
    tk.call({"destroy", pill.window()});
    pill.hide();
    EXPECT_EQ(pill.window(), "");
  });
}

}  // namespace
