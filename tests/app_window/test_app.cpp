#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_window/app.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/require.h"
#include "support/test_hub.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::FakeClock;
using pelbo::testing::RecordingPage;
using pelbo::testing::Toasted;
using pelbo::testing::with_interp;

namespace {

// The window without an engine, its toasts written down.
struct AppRig {
  explicit AppRig(tk::Interp& tk) : fx(tk, no_engine()), app(fx.app) {}
  static AppFixtureOptions no_engine() {
    AppFixtureOptions o;
    o.engine = false;
    return o;
  }
  RecordingPage& page(const std::string& key) { return fx.page(key); }
  std::vector<std::string> take(const std::string& key) { return fx.take(key); }
  AppFixture fx;
  std::unique_ptr<PelboDesktopApp>& app;
  std::vector<Toasted>& toasts = fx.toasts;
  FakeClock& clock = fx.clock;
};

}  // namespace

TEST(App, PlacementOnSmallScreens) {
  struct Case {
    int sw, sh;
    double w;
    WindowPlacement want;
  };
  for (const Case& c : {Case{1366, 768, 1.0, {1180, 675, 93, 26, 980, 640}},
                        Case{1024, 600, 1.0, {962, 528, 31, 16, 962, 528}},
                        Case{3840, 2160, 1.5, {1180, 760, 1035, 480, 980, 640}}}) {
    const WindowPlacement p = place_window(c.sw, c.sh, c.w);
    EXPECT_EQ(std::tie(p.width, p.height, p.left, p.top, p.min_width, p.min_height),
              std::tie(c.want.width, c.want.height, c.want.left, c.want.top, c.want.min_width, c.want.min_height))
        << c.sw << "x" << c.sh;
  }
}

TEST(App, BrightnessAndPopUpKinds) {
  EXPECT_EQ(parse_brightness("85\n"), 85);
  EXPECT_EQ(parse_brightness("120"), 100);
  EXPECT_EQ(parse_brightness("8a"), std::nullopt);
  EXPECT_EQ(parse_brightness(""), std::nullopt);
  EXPECT_EQ(notify_title("\xE2\x9A\xA1 \xE2\x8F\xB0 Stretch"), "\xE2\x8F\xB0 Stretch");
  EXPECT_EQ(notify_title("\xE2\x9A\xA1"), "Pelbo");
  EXPECT_EQ(notify_kind("\xE2\x8F\xB0 Stretch"), "reminder");
  EXPECT_EQ(notify_kind("Find My Phone"), "phone");
  EXPECT_EQ(notify_kind("Screenshot saved"), "success");
  EXPECT_EQ(notify_kind("Hello"), "info");
}

TEST(App, FourThreadsPostingAThousandEachRunInEachThreadsOrder) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    // The real clock: passes are cut at 30 ms and re-armed on Tk's timers.
    auto app = std::make_unique<PelboDesktopApp>(tk, AppOptions{});
    app->start();
    std::vector<std::vector<int>> seen(4);
    int total = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 1000; ++i)
          app->post([&, t, i] {
            seen[t].push_back(i);
            ++total;
          });
      });
    for (auto& th : threads) th.join();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (total < 4000 && std::chrono::steady_clock::now() < end) tk.call({"update"});
    ASSERT_EQ(total, 4000);
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[t][i], i);

    // After quitting a post is dropped.
    bool late = false;
    app->quit();
    app->post([&] { late = true; });
    tk.call({"update"});
    EXPECT_FALSE(late);
  });
}

TEST(App, PageHostShowsPrebuildsAndHides) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppRig rig(tk);
    auto& app = *rig.app;
    app.show_page("overview");
    EXPECT_EQ(rig.take("overview"), (std::vector<std::string>{"build", "show:visible"}));
    app.show_page("overview");  // the current page: nothing
    app.show_page("nowhere");
    EXPECT_TRUE(rig.take("overview").empty());
    app.show_page("log");
    EXPECT_EQ(rig.take("overview"), std::vector<std::string>{"hide:hidden"});
    EXPECT_EQ(rig.take("log"), (std::vector<std::string>{"build", "show:visible"}));
    EXPECT_EQ(tk.call({"grid", "slaves", app.content}), app.page("log")->frame);

    app._prebuild_pages();  // one page a step
    EXPECT_EQ(rig.take("assistant"), std::vector<std::string>{"build"});
    EXPECT_TRUE(rig.take("processes").empty());
    rig.fx.update_until([&] { return app.page("server")->built; });
    EXPECT_EQ(rig.take("server"), std::vector<std::string>{"build"});

    app.hide_current_page();
    app.show_current_page();
    EXPECT_EQ(rig.take("log"), (std::vector<std::string>{"hide:hidden", "show:visible"}));
  });
}

// A page build holds the window's thread, so the prebuild's steps wait for
// the loop's idle turn with no window waiting for its paint: the first
// showing, and every repaint, is drawn before the next page is built.
TEST(App, ThePrebuildWaitsForTheWindowToStandDrawn) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    bool paint_pending = true;
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    o.adjust_app = [&](AppOptions& a) { a.paint_pending = [&] { return paint_pending; }; };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    auto built = [&] {
      std::vector<std::string> keys;
      for (const auto& row : app.page_table)
        if (app.page(row.key)->built) keys.push_back(row.key);
      return keys;
    };
    const std::vector<std::string> shown{"overview"};
    EXPECT_EQ(built(), shown);
    fx.timers.advance(1.5);
    EXPECT_EQ(built(), shown);  // the time came, the idle turn not yet
    tk.call({"update", "idletasks"});
    EXPECT_EQ(built(), shown);  // idle, but a paint is still due
    fx.timers.advance(0.05);
    tk.call({"update", "idletasks"});
    EXPECT_EQ(built(), shown);
    paint_pending = false;
    fx.timers.advance(0.05);
    tk.call({"update", "idletasks"});
    EXPECT_EQ(built(), (std::vector<std::string>{"overview", "assistant"}));
    // One page a step, each after its own idle turn.
    fx.timers.advance(0.12);
    EXPECT_EQ(built().size(), 2u);
    tk.call({"update", "idletasks"});
    EXPECT_EQ(built().size(), 3u);
  });
}

TEST(App, EngineRoutesReachThePages) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppRig rig(tk);
    auto& app = *rig.app;
    for (const auto& row : app.page_table) app.page(row.key)->ensure_built();
    for (const auto& row : app.page_table) rig.take(row.key);

    const Json snapshot = {{"type", "snapshot"},
                           {"server", {{"version", "2.1"}, {"server_time", 1700000000}}},
                           {"devices", Json::object()}};
    app._on_event(snapshot);
    EXPECT_EQ(rig.take("devices"), std::vector<std::string>{"sync"});
    EXPECT_EQ(rig.take("activity"), std::vector<std::string>{"sync"});
    EXPECT_EQ(rig.take("phone"), std::vector<std::string>{"sync"});
    EXPECT_EQ(rig.take("server"), std::vector<std::string>{"sync_device"});
    EXPECT_EQ(app.server_info.value("version", ""), "2.1");

    const Json phone = {{"device_id", "ph1"}, {"device_type", "mobile"}};
    app._on_event({{"type", "device_update"}, {"device", phone}});
    EXPECT_EQ(rig.take("devices"), std::vector<std::string>{"upsert:" + phone.dump()});
    EXPECT_EQ(rig.take("phone"), std::vector<std::string>{"on_device:ph1"});
    EXPECT_EQ(rig.take("server"), std::vector<std::string>{"on_device:ph1"});
    app._on_event({{"type", "device_update"}, {"device", "not an object"}});
    EXPECT_TRUE(rig.take("devices").empty());

    // Presence: a phone with a reply gives a 9 s "phone" toast.
    app._on_presence_alert({{"event", "offline"},
                            {"device_id", "ph1"},
                            {"device_name", "Pixel"},
                            {"device_type", "mobile"},
                            {"reason_text", "No heartbeat"},
                            {"reply", "  Want me\n to ring it? "}});
    ASSERT_EQ(rig.toasts.size(), 1u);
    EXPECT_EQ(rig.toasts[0].title, "Pixel went offline");
    EXPECT_EQ(rig.toasts[0].message, "No heartbeat Want me to ring it?");
    EXPECT_EQ(rig.toasts[0].kind, "phone");
    EXPECT_EQ(rig.toasts[0].duration, 9.0);
    EXPECT_EQ(app.log_lines.back().second, "[*] Pixel went offline \xE2\x80\x94 No heartbeat Want me to ring it?");
    EXPECT_EQ(rig.take("phone"), std::vector<std::string>{"sync"});

    // The reminder pop-up of the engine.
    app._on_notify("\xE2\x9A\xA1 \xE2\x8F\xB0 Stretch", "Stand up", "");
    EXPECT_EQ(rig.toasts.back().title, "\xE2\x8F\xB0 Stretch");
    EXPECT_EQ(rig.toasts.back().kind, "reminder");
    EXPECT_EQ(rig.toasts.back().duration, 9.0);

    // Heartbeats reach the Overview; the log reaches the Log page.
    app._on_telemetry({{"cpu_pct", 12.5}});
    EXPECT_EQ(rig.take("overview"), std::vector<std::string>{"telemetry:{\"cpu_pct\":12.5}"});
    app.local_log("  [-] spaced   ");
    EXPECT_EQ(app.log_lines.back().second, "  [-] spaced");
    EXPECT_TRUE(app.last_error.empty());
    app.local_log("[-] bad");
    EXPECT_EQ(app.last_error, "[-] bad");
    app.local_log("   ");
    EXPECT_EQ(app.log_lines.back().second, "[-] bad");

    // Only the current page gets the tick.
    app.show_page("devices");
    rig.take("devices");
    app._tick();
    EXPECT_EQ(rig.take("devices"), std::vector<std::string>{"tick"});
    EXPECT_TRUE(rig.take("phone").empty());

    // Status calls.
    app._on_status("online", "");
    EXPECT_EQ(rig.take("devices"), std::vector<std::string>{"sync"});
    EXPECT_FALSE(app.hub_down_since);
    app._on_status("offline", "Reconnecting in 5s");
    EXPECT_TRUE(rig.take("devices").empty());
    EXPECT_EQ(rig.take("phone"), (std::vector<std::string>{"sync", "sync"}));
    EXPECT_TRUE(app.hub_down_since);

    // A queued call that throws leaves one error line.
    app.post([] { throw std::runtime_error("exploded"); });
    app.pump();
    EXPECT_EQ(app.log_lines.back().second, "[-] UI error: exploded");

    // Specs: merged, Tools page told, brightness once.
    app._got_specs(Json::array());
    EXPECT_TRUE(rig.take("tools").empty());
    app._got_specs({{"os", "Windows"}, {"has_battery", true}});
    EXPECT_EQ(rig.take("tools"), std::vector<std::string>{"update_specs"});
    EXPECT_TRUE(app.brightness_asked);
    app._got_brightness(std::nullopt);
    app._got_brightness(85);
    EXPECT_EQ(rig.take("overview"), std::vector<std::string>{"brightness:85"});
  });
}

TEST(App, OfflineSamplesComeWithoutPing) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk);  // the engine exists but is not connected
    auto& app = *fx.app;
    app.page("overview")->ensure_built();
    fx.take("overview");
    app._sample_offline();  // telemetry was shown less than 3 s ago
    EXPECT_FALSE(app.local_sampling);
    fx.clock.advance(3.5);
    app._sample_offline();
    EXPECT_TRUE(app.local_sampling);
    app._sample_offline();  // one at a time
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return !app.local_sampling;
    }));
    EXPECT_EQ(fx.take("overview"),
              std::vector<std::string>{R"(telemetry:{"cpu_pct":5.0,"ram_pct":40.0,"last_ping_ms":null})"});
  });
}

TEST(App, TheEngineOnTheTestHubReachesThePages) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk);
    auto& app = *fx.app;
    for (const auto& row : app.page_table) app.page(row.key)->ensure_built();
    app.start();
    ASSERT_TRUE(fx.update_until([&] { return app.status.first == "online"; }));
    EXPECT_EQ(fx.take("devices"), (std::vector<std::string>{"build", "sync"}));
    for (const auto& row : app.page_table) fx.take(row.key);

    // A snapshot syncs the pages and seeds the Overview once.
    const Json own = {{"device_id", "pc_my_pc"}, {"device_type", "pc"}, {"history", {{"t", {1}}, {"cpu", {3}}}}};
    const Json phone = {{"device_id", "ph1"}, {"device_type", "mobile"}, {"name", "Pixel"}, {"online", true}};
    const Json snapshot = {{"type", "snapshot"},
                           {"devices", Json::array({own, phone})},
                           {"server", {{"version", "2.1"}, {"server_time", 1700000100}}}};
    fx.hub.send(snapshot);
    ASSERT_TRUE(fx.update_until([&] { return !fx.page("activity").calls.empty(); }));
    EXPECT_EQ(fx.take("overview"), std::vector<std::string>{"seed:{\"t\":[1],\"cpu\":[3]}:1700000100"});
    EXPECT_EQ(fx.take("devices"), std::vector<std::string>{"sync"});
    EXPECT_EQ(fx.take("phone"), std::vector<std::string>{"sync"});
    fx.take("activity");
    fx.hub.send(snapshot);
    ASSERT_TRUE(fx.update_until([&] { return fx.page("activity").calls.size() == 1; }));
    fx.take("activity");
    fx.take("devices");
    fx.take("phone");
    EXPECT_TRUE(fx.take("overview").empty());

    // A device event with only an id brings the engine's mirrored record.
    fx.hub.send(Json{{"type", "device_update"}, {"device_id", "ph1"}});
    ASSERT_TRUE(fx.update_until([&] { return !fx.page("devices").calls.empty(); }));
    EXPECT_EQ(fx.take("devices"), std::vector<std::string>{"upsert:" + phone.dump()});
    EXPECT_EQ(fx.take("phone"), std::vector<std::string>{"on_device:ph1"});

    // A presence alert about this PC is logged without a toast.
    fx.hub.send(Json{{"type", "presence_alert"}, {"event", "offline"}, {"device_id", "pc_my_pc"},
                     {"device_name", "Work Laptop"}});
    ASSERT_TRUE(fx.update_until([&] { return !fx.page("phone").calls.empty(); }));
    EXPECT_TRUE(fx.toasts.empty());
    EXPECT_EQ(app.log_lines.back().second, "[*] Work Laptop went offline");

    // The engine's log lines reach the app log and the Log page.
    EXPECT_FALSE(fx.page("log").calls.empty());

    // The engine's executor, which pages read, shows its pop-ups as the
    // window's toasts, from whichever thread its action runs on.
    ASSERT_NE(app.node->executor(), nullptr);
    EXPECT_NE(app.node->collector(), nullptr);
    std::thread([executor = app.node->executor()] { executor->_notify_user("Screenshot saved", "In Pictures"); }).join();
    ASSERT_TRUE(fx.update_until([&] { return !fx.toasts.empty(); }));
    EXPECT_EQ(fx.toasts[0].title, "Screenshot saved");
    EXPECT_EQ(fx.toasts[0].message, "In Pictures");
    EXPECT_EQ(fx.toasts[0].kind, "success");
    ASSERT_TRUE(fx.screenshot("app_window_engine.png").empty());
  });
}

TEST(App, BrandImagesCopyTextAndNothingWhileClosing) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppRig rig(tk);
    auto& app = *rig.app;
    EXPECT_EQ(tk.call({"image", "width", app.avatar_photo}), std::to_string(app.px(30)));
    EXPECT_EQ(tk.call({"image", "width", app.avatar_large_photo}), std::to_string(app.px(56)));
    EXPECT_FALSE(app.logo.empty());
    ASSERT_EQ(app.window_icons.size(), 2u);
    EXPECT_EQ(tk.call({"image", "width", app.window_icons[0]}), "64");
    tk.call({"update"});
    EXPECT_EQ(tk.call({"wm", "minsize", "."}), std::to_string(app.px(980)) + " " + std::to_string(app.px(640)));

    app.copy_text("");
    EXPECT_TRUE(rig.toasts.empty());
    app.copy_text(std::string(100, 'x'));
    ASSERT_EQ(rig.toasts.size(), 1u);
    EXPECT_EQ(rig.toasts[0].title, "Copied");
    EXPECT_EQ(rig.toasts[0].message, std::string(89, 'x') + "\xE2\x80\xA6");
    EXPECT_EQ(rig.toasts[0].kind, "success");
    EXPECT_EQ(rig.toasts[0].duration, 2.2);
    EXPECT_EQ(tk.call({"clipboard", "get"}), std::string(100, 'x'));

    // A widget callback that throws leaves one error line.
    const std::string cmd = tk.command([](const std::vector<std::string>&) { throw std::runtime_error("bad bind"); });
    tk.call({cmd});
    EXPECT_EQ(app.log_lines.back().second, "[-] UI error: bad bind");

    app.quit();
    app.toast("Late", "while closing");
    app.show_page("overview");
    EXPECT_TRUE(rig.toasts.size() == 1u && !app.current);
  });
}

TEST(App, AnEngineCrashIsReportedAndItRunsAgainAfterFiveSeconds) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    FakeClock pause;  // the restart pause, recorded without waiting
    std::atomic<int> starts{0};
    AppFixtureOptions o;
    o.sleeper = &pause;
    o.adjust_services = [&](EngineServices& s) {
      // The first run dies of something that is not a standard exception.
      s.start_power_events = [&]() -> bool {
        if (starts++ == 0) throw 42;
        return true;
      };
    };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(fx.update_until([&] { return app.status.first == "online"; }));
    EXPECT_EQ(starts.load(), 2);
    EXPECT_EQ(pause.sleeps(), std::vector<double>{5.0});
    int errors = 0;
    for (const auto& [time, line] : app.log_lines) errors += line == "[-] UI error: unknown error";
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(fx.hub.sessions(), 1);
  });
}

// A port on loopback that refuses connections: bound, then let go.
int refusing_port() {
  int port = 0;
  {
    pelbo::testing::TestHub briefly;
    port = briefly.port();
  }
  return port;
}

TEST(App, AHubOutageAlertsOnceWhileTheInternetWorksAndItsEndIsAnnounced) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    // The "internet" is the test hub's own port on loopback.
    pelbo::testing::TestHub internet;
    AppFixtureOptions o;
    o.probe_endpoints = {{"127.0.0.1", refusing_port()}, {"127.0.0.1", internet.port()}};
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    auto settle = [&] {
      return fx.update_until([&] {
        app.pump();
        return !app.hub_down_probing;
      });
    };
    app._on_status("offline", "Disconnected");
    ASSERT_TRUE(app.hub_down_since);
    fx.clock.advance(170);
    app._check_hub_down();  // not yet 180 s
    EXPECT_FALSE(app.hub_down_probing);
    fx.clock.advance(20);
    // Only every 30th tick looks.
    app.tick_count = 28;
    app._tick();
    EXPECT_FALSE(app.hub_down_probing);
    app._tick();
    EXPECT_TRUE(app.hub_down_probing);
    ASSERT_TRUE(settle());
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].title, "Pelbo server down?");
    EXPECT_EQ(fx.toasts[0].message,
              "Can't reach your Pelbo server (127.0.0.1) for 3 minutes, though this PC's internet works. The server "
              "or its app may be down.");
    EXPECT_EQ(fx.toasts[0].kind, "error");
    EXPECT_EQ(app.log_lines.back().second, "[!] Hub unreachable for 3 min while the internet works");
    fx.clock.advance(600);
    app._check_hub_down();  // once per outage
    EXPECT_FALSE(app.hub_down_probing);
    app._on_status("online", "");
    ASSERT_EQ(fx.toasts.size(), 2u);
    EXPECT_EQ(fx.toasts[1].title, "Pelbo server");
    EXPECT_EQ(fx.toasts[1].message, "Your Pelbo server is reachable again.");
    EXPECT_EQ(fx.toasts[1].kind, "success");
    EXPECT_EQ(app.status_display.state, "online");
  });
}

TEST(App, WithTheInternetDownTooNoOutageAlertShows) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.probe_endpoints = {{"127.0.0.1", refusing_port()}, {"not an address", 53}};
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    std::vector<std::string> badges;
    app.render_status = [&](const StatusView& v) { badges.push_back(v.badge); };
    app._on_status("offline", "Reconnecting in 2s");
    fx.clock.advance(181);
    app._check_hub_down();
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return !app.hub_down_probing;
    }));
    EXPECT_TRUE(fx.toasts.empty());
    EXPECT_FALSE(app.hub_down_alerted);
    EXPECT_EQ(badges, std::vector<std::string>{"\xE2\x97\x8F  Offline \xC2\xB7 retry in 2s"});
    // The tick redraws the countdown.
    app._tick();
    EXPECT_EQ(badges.back(), "\xE2\x97\x8F  Offline \xC2\xB7 retry in 0s");
  });
}

TEST(App, StartReadsTheSpecsFastThenInFull) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return app.specs.contains("os");
    }));
    EXPECT_FALSE(app.specs.contains("gpu"));
    EXPECT_FALSE(app.specs_full);
    EXPECT_EQ(app.device_line, " \xC2\xB7 Windows 11 Pro \xC2\xB7 build 22631");
    fx.timers.advance(3.9);  // the full read is not even started yet
    app.pump();
    EXPECT_FALSE(app.specs.contains("gpu"));
    EXPECT_FALSE(app.specs_full);
    fx.timers.advance(0.1);
    ASSERT_TRUE(fx.update_until([&] {
      app.pump();
      return app.specs.contains("gpu");
    }));
    EXPECT_TRUE(app.specs_full);
  });
}
