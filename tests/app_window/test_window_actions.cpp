#include "app_window/window_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>

#include "app_window/app.h"
#include "app_window/mp3_player.h"
#include "app_window/pages/presence.h"
#include "base/base64.h"
#include "base/process.h"
#include "client.h"
#include "support/app_fixture.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::RecordingPage;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;
using pelbo::testing::Toasted;
using pelbo::testing::with_interp;

namespace {

// The Phone page, following the phone `followed` once built.
class FollowingPage : public RecordingPage {
 public:
  using RecordingPage::RecordingPage;
  static inline std::string followed;
  std::optional<std::string> phone_id() const override { return followed; }
};

std::vector<PageRow> pages_following(const std::string& id) {
  FollowingPage::followed = id;
  std::vector<PageRow> rows = pelbo::testing::recording_pages();
  for (auto& row : rows)
    if (row.key == "phone")
      row.factory = [](tk::Interp& tk, const std::string& content, const std::string& k, PelboDesktopApp* app) {
        return std::make_unique<FollowingPage>(tk, content, k, app);
      };
  return rows;
}

bool has_line(const PelboDesktopApp& app, const std::string& line) {
  for (const auto& [time, text] : app.log_lines)
    if (text == line) return true;
  return false;
}

int lines_starting(const PelboDesktopApp& app, const std::string& prefix) {
  int n = 0;
  for (const auto& [time, text] : app.log_lines) n += text.rfind(prefix, 0) == 0;
  return n;
}

// Calls of the executor stand-in, from the worker threads.
struct Executed {
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> calls;
  std::function<Json(const std::string&, const Json&)> answer;
  void install(AppFixtureOptions& o) {
    o.adjust_app = [this](AppOptions& a) {
      a.execute_action = [this](const std::string& action, const Json& payload) {
        {
          std::lock_guard hold(mutex);
          calls.emplace_back(action, payload);
        }
        return answer(action, payload);
      };
    };
  }
  std::size_t size() {
    std::lock_guard hold(mutex);
    return calls.size();
  }
};

}  // namespace

TEST(WindowActions, ResultsSummariesAndTheDnsLine) {
  // Local results: a non-map is a success; the text falls back in order.
  EXPECT_EQ(local_outcome(Json("odd")).result, (Json{{"success", true}}));
  EXPECT_EQ(local_outcome(Json("odd")).text, "Done.");
  EXPECT_EQ(local_outcome({{"reply", "Locked."}}).text, "Locked.");
  const LocalOutcome failed = local_outcome({{"success", false}, {"message", ""}, {"error", "No such app."}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "No such app.");
  EXPECT_EQ(local_outcome({{"success", false}}).text, "Failed.");

  // Device answers: a non-map is a failure; a tap request needs success.
  const DeviceOutcome odd = device_outcome(Json::array(), "Sent");
  EXPECT_EQ(odd.result, (Json{{"success", false}, {"error", "The device sent an unexpected reply."}}));
  EXPECT_EQ(odd.text, "The device sent an unexpected reply.");
  EXPECT_EQ(device_outcome(Json::object(), "Ringing Pixel\xE2\x80\xA6").text, "Ringing Pixel\xE2\x80\xA6");
  EXPECT_TRUE(device_outcome({{"needs_tap", true}}, "x").tap);
  EXPECT_FALSE(device_outcome({{"success", false}, {"needs_tap", true}}, "x").tap);
  EXPECT_EQ(device_outcome({{"success", false}}, "x").text, "The device didn't respond.");
  EXPECT_EQ(device_outcome({{"success", false}, {"error", "E"}, {"reply", "R"}}, "x").text, "R");

  struct Case {
    Json telemetry;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {Json::object(), "AC power (no battery)"},
           {{{"battery_pct", nullptr}, {"cpu_pct", 12.5}}, "AC power (no battery) \xC2\xB7 CPU 12%"},
           {{{"battery_pct", 84}, {"is_charging", true}, {"ram_pct", 40.6}, {"ram_total_gb", 15.7}, {"disk_free_gb", 120.4}},
            "Battery 84% (charging) \xC2\xB7 RAM 41% of 15.7 GB \xC2\xB7 120 GB free"},
           {{{"battery_pct", 50}, {"is_charging", false}, {"ram_pct", 10}}, "Battery 50% \xC2\xB7 RAM 10%"},
       })
    EXPECT_EQ(specs_summary(c.telemetry), c.want) << c.telemetry.dump();

  EXPECT_EQ(join_dns_output("", ""), "DNS cache flushed.");
  EXPECT_EQ(join_dns_output(" \r\n\r\n", "  "), "DNS cache flushed.");
  EXPECT_EQ(join_dns_output("\r\nWindows IP Configuration\r\n\r\n  Successfully flushed the DNS Resolver Cache.\r\n",
                            "ignored"),
            "Windows IP Configuration Successfully flushed the DNS Resolver Cache.");
  EXPECT_EQ(join_dns_output("\n", "Access denied.\n  try again "), "Access denied. try again");

  EXPECT_EQ(mute_action(Json::object()), "toggle_mute");
  EXPECT_EQ(mute_action({{"is_muted", true}}), "unmute");
  EXPECT_EQ(mute_action({{"is_muted", false}}), "mute");
  {
    ScopedEnv env("SystemRoot", std::nullopt);
    EXPECT_EQ(system32_folder(), "C:\\Windows\\System32");
    env.set("SystemRoot", "D:\\WINNT\\");
    EXPECT_EQ(system32_folder(), "D:\\WINNT\\System32");
  }
}

TEST(WindowActions, RingingThePhoneThroughTheHub) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.pages = pages_following("ph_old");
    AppFixture fx(tk, o);
    PelboDesktopApp& app = *fx.app;
    fx.hub.on_frame([&](const Json& f) {
      if (member(f, "type") == "send_to_device")
        fx.hub.send(Json{{"type", "command_result"},
                         {"request_id", f["request_id"]},
                         {"result", {{"success", true}, {"needs_tap", true}}}});
    });
    app.start();
    ASSERT_TRUE(fx.update_until([&] { return app.status.first == "online"; }));

    // No phone: nothing is sent.
    app.ring_phone();
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].title, "No phone connected");
    EXPECT_EQ(fx.toasts[0].message, "Open Pelbo on your Android phone so this PC can ring it.");
    EXPECT_EQ(fx.toasts[0].kind, "error");
    EXPECT_TRUE(fx.hub.frames_of("send_to_device").empty());

    // Two online phones: the built Phone page's followed one rings.
    const Json old_phone = {{"device_id", "ph_old"}, {"device_type", "mobile"}, {"name", "Old Galaxy"},
                            {"online", true}, {"last_seen", 100}};
    const Json new_phone = {{"device_id", "ph_new"}, {"device_type", "mobile"}, {"name", "Pixel"},
                            {"online", true}, {"last_seen", 900}};
    fx.hub.send(Json{{"type", "snapshot"}, {"devices", Json::array({old_phone, new_phone})}});
    ASSERT_TRUE(fx.update_until([&] { return app.node->devices() && app.node->devices()->size() == 2; }));
    app.page("phone")->ensure_built();
    app.ring_phone();
    ASSERT_TRUE(fx.update_until([&] { return fx.toasts.size() == 2; }));
    const Toasted& tap = fx.toasts[1];
    EXPECT_EQ(tap.title, "Ring Old Galaxy");
    EXPECT_EQ(tap.message, "Ringing Old Galaxy\xE2\x80\xA6");
    EXPECT_EQ(tap.kind, "phone");
    EXPECT_EQ(tap.duration, 7.0);
    const auto sent = fx.hub.frames_of("send_to_device");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["target_device_id"], "ph_old");
    EXPECT_EQ(sent[0]["action"], "ring_device");
    EXPECT_EQ(sent[0]["payload"], PHONE_RING());
    EXPECT_TRUE(has_line(app, "[UI] Ring Old Galaxy"));

    // The followed phone went offline: the other one rings.
    Json gone = old_phone;
    gone["online"] = false;
    fx.hub.send(Json{{"type", "snapshot"}, {"devices", Json::array({gone, new_phone})}});
    ASSERT_TRUE(fx.update_until([&] { return !device_online((*app.node->devices())["ph_old"]); }));
    app.ring_phone();
    ASSERT_TRUE(fx.update_until([&] { return fx.toasts.size() == 3; }));
    EXPECT_EQ(fx.toasts[2].title, "Ring Pixel");
    EXPECT_EQ(fx.hub.frames_of("send_to_device").back()["target_device_id"], "ph_new");
  });
}

TEST(WindowActions, DeviceActionsThatFailOrComeTooLate) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk);
    PelboDesktopApp& app = *fx.app;
    std::vector<Json> results;
    auto keep = [&](const Json& r) { results.push_back(r); };

    // The engine's loop is not running yet.
    app.device_action("ph1", "flashlight", Json::object(), "On", "Flashlight", keep);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (Json{{"success", false}, {"error", "The Pelbo engine isn't running."}}));
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].title, "Flashlight");
    EXPECT_EQ(fx.toasts[0].message, "The Pelbo engine isn't running.");
    EXPECT_EQ(fx.toasts[0].kind, "error");

    // A device that never answers: the engine's time-out.
    app.start();
    ASSERT_TRUE(fx.update_until([&] { return app.status.first == "online"; }));
    app.device_action("ph1", "flashlight", Json::object(), "On", "Flashlight", keep);
    ASSERT_TRUE(fx.hub.wait_until([&] { return fx.hub.frames_of("send_to_device").size() == 1; }));
    ASSERT_TRUE(fx.update_until([&] {
      fx.engine_clock.advance(COMMAND_TIMEOUT_SEC + 1);
      return results.size() == 2;
    }));
    EXPECT_EQ(results[1]["error"], "TIMEOUT");
    EXPECT_EQ(fx.toasts.back().message, "The hub took too long to answer.");
    EXPECT_EQ(fx.toasts.back().kind, "error");
    EXPECT_EQ(fx.toasts.back().duration, 4.5);
    EXPECT_TRUE(has_line(app, "[UI] Flashlight: failed \xE2\x80\x94 The hub took too long to answer."));

    // An answer that arrives once quitting began touches nothing.
    const std::size_t toasts = fx.toasts.size();
    app.device_action("ph1", "vibrate", Json::object(), "Buzz", "Vibrate", keep);
    ASSERT_TRUE(fx.hub.wait_until([&] { return fx.hub.frames_of("send_to_device").size() == 2; }));
    app.quit();
    fx.hub.send(Json{{"type", "command_result"},
                     {"request_id", fx.hub.frames_of("send_to_device").back()["request_id"]},
                     {"result", {{"success", true}}}});
    tk.call({"update"});
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(fx.toasts.size(), toasts);
  });
}

TEST(WindowActions, LocalActionsAndTheToolTiles) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    Executed executed;
    executed.answer = [](const std::string& action, const Json&) -> Json {
      if (action == "power_action") throw std::runtime_error("The session can't be locked now.");
      if (action == "take_screenshot") return Json{{"success", true}, {"message", "Saved."}};
      return Json{{"message", "Muted."}};  // no `success`: a success
    };
    AppFixtureOptions o;
    o.engine = false;
    executed.install(o);
    AppFixture fx(tk, o);
    PelboDesktopApp& app = *fx.app;
    std::vector<Json> results;
    auto pump_until = [&](std::size_t lines) {
      return fx.update_until([&] {
        app.pump();
        return app.log_lines.size() >= lines;
      });
    };

    // Mute without telemetry toggles; a result without success is "ok".
    app.tool_toggle_mute();
    ASSERT_TRUE(pump_until(2));
    EXPECT_EQ(executed.calls[0], (std::pair<std::string, Json>{"volume_control", {{"action", "toggle_mute"}}}));
    EXPECT_EQ(app.log_lines[0].second, "[UI] Mute / Unmute");
    EXPECT_EQ(app.log_lines[1].second, "[UI] Mute / Unmute: ok \xE2\x80\x94 Muted.");
    EXPECT_TRUE(fx.toasts.empty());
    app.telemetry = {{"is_muted", true}};
    app.run_action("volume_control", {{"action", mute_action(app.telemetry)}}, "Mute / Unmute",
                   [&](const Json& r) { results.push_back(r); });
    ASSERT_TRUE(pump_until(4));
    EXPECT_EQ(executed.calls[1].second, (Json{{"action", "unmute"}}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (Json{{"message", "Muted."}}));

    // A failure (here an exception) shows the error toast with its text.
    app.tool_lock();
    ASSERT_TRUE(pump_until(6));
    EXPECT_EQ(executed.calls[2], (std::pair<std::string, Json>{"power_action", {{"action", "lock"}}}));
    EXPECT_EQ(app.log_lines[5].second, "[UI] Lock PC: failed \xE2\x80\x94 The session can't be locked now.");
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].title, "Lock PC");
    EXPECT_EQ(fx.toasts[0].message, "The session can't be locked now.");
    EXPECT_EQ(fx.toasts[0].kind, "error");

    // A screenshot without a saved file opens nothing.
    app.tool_screenshot();
    ASSERT_TRUE(pump_until(8));
    EXPECT_EQ(executed.calls[3].first, "take_screenshot");
    EXPECT_EQ(app.log_lines[7].second, "[UI] Screenshot: ok \xE2\x80\x94 Saved.");

    // The summary: a desktop without a battery.
    app.telemetry = {{"battery_pct", nullptr}, {"cpu_pct", 7.4}, {"ram_pct", 40}, {"ram_total_gb", 15.7},
                     {"disk_free_gb", 220.5}};
    app.specs = {{"cpu_model", "Intel(R) Core(TM) i5-8250U"}};
    app.tool_specs_summary();
    ASSERT_EQ(fx.toasts.size(), 2u);
    EXPECT_EQ(fx.toasts[1].title, "Battery & specs");
    EXPECT_EQ(fx.toasts[1].message,
              "AC power (no battery) \xC2\xB7 CPU 7% \xC2\xB7 RAM 40% of 15.7 GB \xC2\xB7 220 GB free\n"
              "Intel(R) Core(TM) i5-8250U");
    EXPECT_EQ(fx.toasts[1].kind, "info");
    EXPECT_EQ(fx.toasts[1].duration, 6.0);
    EXPECT_EQ(app.log_lines.back().second, "[UI] AC power (no battery) \xC2\xB7 CPU 7% \xC2\xB7 RAM 40% of 15.7 GB "
                                           "\xC2\xB7 220 GB free \xC2\xB7 Intel(R) Core(TM) i5-8250U");

    // The Windows tools say plainly that this system has none of them; a
    // refused or failed elevation is only logged.
    app.tool_admin_powershell();
    app.tool_task_manager();
    app.tool_flush_dns();
    app.tool_system32();
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return fx.toasts.size() == 5 && lines_starting(app, "[-] Admin PowerShell") == 1;
    }));
    EXPECT_TRUE(has_line(app, "[UI] Launching elevated PowerShell (UAC prompt)\xE2\x80\xA6"));
    EXPECT_TRUE(has_line(app, "[-] Admin PowerShell cancelled or failed: Admin PowerShell isn't available on this system."));
    EXPECT_TRUE(has_line(app, "[UI] Opening Task Manager\xE2\x80\xA6"));
    EXPECT_TRUE(has_line(app, "[UI] Flushing the DNS resolver cache\xE2\x80\xA6"));
    EXPECT_TRUE(has_line(app, "[UI] Opening " + system32_folder()));
    std::map<std::string, std::string> by_title;
    for (std::size_t i = 2; i < fx.toasts.size(); ++i) {
      EXPECT_EQ(fx.toasts[i].kind, "error");
      by_title[fx.toasts[i].title] = fx.toasts[i].message;
    }
    EXPECT_EQ(by_title["Task Manager"], "Task Manager isn't available on this system.");
    EXPECT_EQ(by_title["Flush DNS"], "Flushing the DNS cache isn't available on this system.");
    EXPECT_EQ(by_title["System32"], "The Windows folder isn't available on this system.");

    // A worker's result that arrives once quitting began touches nothing.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false}, finished{false};
    executed.answer = [&](const std::string&, const Json&) -> Json {
      started = true;
      released.wait();
      finished = true;
      return Json{{"success", false}, {"error", "too late"}};
    };
    bool called = false;
    app.run_action("get_clipboard", Json::object(), "Clipboard", [&](const Json&) { called = true; });
    ASSERT_TRUE(fx.update_until([&] { return started.load(); }));
    const std::size_t toasts = fx.toasts.size();
    app.quit();
    release.set_value();
    ASSERT_TRUE(fx.update_until([&] { return finished.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker hands its result on
    tk.call({"update"});
    app.pump();
    EXPECT_FALSE(called);
    EXPECT_EQ(fx.toasts.size(), toasts);
  });
}

TEST(WindowActions, ARealLocalActionThroughTheEnginesExecutor) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk);
    PelboDesktopApp& app = *fx.app;
    Json status, unknown;
    app.run_action("get_pc_status", Json::object(), "PC status", [&](const Json& r) { status = r; });
    app.run_action("no_such_action_here", Json::object(), "Mystery", [&](const Json& r) { unknown = r; });
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return !status.is_null() && !unknown.is_null();
    }, 30));
    EXPECT_TRUE(succeeded(status)) << status.dump();
    EXPECT_EQ(lines_starting(app, "[UI] PC status: ok \xE2\x80\x94 "), 1);
    EXPECT_FALSE(succeeded(unknown));
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].title, "Mystery");
    EXPECT_EQ(fx.toasts[0].kind, "error");
    EXPECT_EQ(lines_starting(app, "[UI] Mystery: failed \xE2\x80\x94 "), 1);
  });
}

TEST(WindowActions, WithoutAnEngineThereIsNoExecutorToRunAnAction) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    AppFixture fx(tk, o);
    fx.app->run_action("get_pc_status", Json::object(), "PC status");
    ASSERT_TRUE(fx.update_until([&] {
      fx.app->pump();
      return fx.toasts.size() == 1;
    }));
    EXPECT_EQ(fx.toasts[0].message, "The Pelbo engine isn't running.");
  });
}

namespace {

// A second of a 440 Hz tone as a 16-bit mono WAV file.
std::string sine_wav() {
  const int rate = 22050, n = rate;
  std::string data;
  for (int i = 0; i < n; ++i) {
    const auto s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    data.push_back(static_cast<char>(s & 0xFF));
    data.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) +
         u16(2) + u16(16) + "data" + u32(data.size()) + data;
}

// The tone as an MP3 made by lame, in base64; empty when lame failed.
std::string mp3_b64(const TempDir& dir) {
  const auto wav = dir.write("tone.wav", sine_wav());
  ProcessOptions p;
  p.argv = {"lame", "--quiet", wav.string(), (dir / "tone.mp3").string()};
  p.timeout_sec = 60;
  if (process_runner().run(p).exit_code != 0) return {};
  std::ifstream in(dir / "tone.mp3", std::ios::binary);
  return base64_encode(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace

TEST(WindowActions, WithoutAnAudioDeviceNothingPlaysAndNothingIsSaid) {
  PELBO_REQUIRE(find_program("lame").has_value(), "lame (scripts/setup-deps --test)");
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  const std::string mp3 = mp3_b64(dir);
  ASSERT_FALSE(mp3.empty());
  ScopedEnv env("SDL_AUDIODRIVER", "no-such-driver");
  with_interp([&](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    AppFixture fx(tk, o);
    PelboDesktopApp& app = *fx.app;
    app.play_audio(mp3);
    ASSERT_TRUE(fx.update_until([&] { return app.audio->ready().has_value(); }));
    EXPECT_EQ(app.audio->ready(), false);
    app.play_audio("not base64 at all!");  // off for good: not even read
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
      tk.call({"update"});
      app.pump();
    }
    EXPECT_EQ(app.audio->started(), 0);
    EXPECT_TRUE(app.log_lines.empty());
  });
}

TEST(WindowActions, SpokenRepliesPlayFromMemory) {
  PELBO_REQUIRE(find_program("lame").has_value(), "lame (scripts/setup-deps --test)");
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  const std::string mp3 = mp3_b64(dir);
  ASSERT_FALSE(mp3.empty());

  ScopedEnv env("SDL_AUDIODRIVER", "dummy");
  with_interp([&](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    AppFixture fx(tk, o);
    PelboDesktopApp& app = *fx.app;
    Mp3Player& player = *app.audio;
    app.play_audio(mp3);
    ASSERT_TRUE(fx.update_until([&] { return player.started() == 1; }));
    EXPECT_EQ(player.ready(), true);
    EXPECT_TRUE(player.playing());
    app.play_audio(mp3);  // replaces the one playing
    ASSERT_TRUE(fx.update_until([&] { return player.started() == 2; }));
    EXPECT_TRUE(player.playing());

    app.play_audio("not base64 at all!");
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return lines_starting(app, "[-] Audio playback failed: ") == 1;
    }));
    app.play_audio(base64_encode("RIFF but not a sound"));
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return lines_starting(app, "[-] Audio playback failed: ") == 2;
    }));
    app.quit();  // stops the music and closes the device
    EXPECT_FALSE(player.playing());
  });
}
