// How the window comes and goes: hiding to the tray, a second launch, the
// guide offer, the sign-in and its automatic offer, sign-out, and quitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "base/files.h"
#include "base/paths.h"
#include "config.h"
#include "instance.h"
#include "platform/processes.h"
#include "setup_dialog.h"
#include "support/app_fixture.h"
#include "support/engine_run.h"
#include "support/fake_tray.h"
#include "support/require.h"
#include "support/test_hub.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

#ifndef _WIN32
#include "support/status_notifier_host.h"
#endif

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::with_interp;

namespace {

std::string label_text(PelboDesktopApp& app, const tk::Label& label) {
  return app.tk.call({label.path, "cget", "-text"});
}

int count_toasts(AppFixture& fx, const std::string& title) {
  int n = 0;
  for (const auto& t : fx.toasts) n += t.title == title;
  return n;
}

// A one-copy name of this test run alone.
std::string instance_name() {
  static int n = 0;
  return "pelbo-t" + std::to_string(platform::processes().own_pid()) + "-" + std::to_string(++n);
}

// A sign-in window that stays open until released.
struct HeldSignIn {
  std::mutex mutex;
  std::condition_variable cv;
  int opened = 0;
  bool released = false;
  bool answer = true;
  std::function<bool(const std::string&, const std::string&, const std::string&)> run() {
    return [this](const std::string&, const std::string&, const std::string&) {
      std::unique_lock lock(mutex);
      ++opened;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
      // What a saved sign-in leaves for the settings to re-read.
      if (answer) config::config().set_token(pelbo::testing::TEST_KEY);
      return answer;
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex);
    return opened;
  }
};

}  // namespace

TEST(AppLife, ClosingHidesWithTheHintOnceAndASecondLaunchBringsItBackWithTheGuide) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    SingleInstance instance(instance_name());
    ASSERT_TRUE(instance.acquire());
    AppFixtureOptions o;
    o.manual_timers = true;
    o.guide_seen = false;
    o.adjust_app = [&](AppOptions& a) { a.instance = &instance; };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    tk.call({"update"});
    ASSERT_TRUE(app.tray_running());
    fx.take("overview");

    app._on_window_close();
    EXPECT_TRUE(app.window_hidden);
    EXPECT_EQ(tk.call({"wm", "state", "."}), "withdrawn");
    EXPECT_EQ(fx.take("overview"), std::vector<std::string>{"hide:hidden"});
    ASSERT_EQ(count_toasts(fx, "Pelbo is still running"), 1);
    EXPECT_EQ(fx.toasts.back().duration, 7.0);
    EXPECT_EQ(fx.toasts.back().kind, "info");
    // The start's guide offer finds the window hidden.
    fx.timers.advance(3.0);
    EXPECT_FALSE(app.guide_window);

    // A second launch asks the running copy to show itself.
    SingleInstance second(instance.name());
    ASSERT_TRUE(second.signal(SingleInstance::SHOW));
    ASSERT_TRUE(fx.settle([&] { return !app.window_hidden; }));
    // Telemetry from the engine may reach the page around the showing.
    const auto shown = fx.take("overview");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "show:visible"), shown.end());
    EXPECT_EQ(tk.call({"wm", "state", "."}), "normal");
    fx.timers.advance(0.75);
    EXPECT_FALSE(app.guide_window);
    fx.timers.advance(0.05);
    ASSERT_TRUE(app.guide_window);
    EXPECT_EQ(tk.call({"winfo", "exists", *app.guide_window}), "1");

    // The guide again raises the same window; closing again shows no hint.
    const std::string guide = *app.guide_window;
    app.open_guide();
    EXPECT_EQ(*app.guide_window, guide);
    app._on_window_close();
    EXPECT_EQ(count_toasts(fx, "Pelbo is still running"), 1);
    // A guide opened while hidden shows the window again, its page too.
    fx.take("overview");
    tk.call({"destroy", guide});
    app.open_guide();
    EXPECT_FALSE(app.window_hidden);
    EXPECT_EQ(fx.take("overview"), std::vector<std::string>{"show:visible"});
    EXPECT_NE(*app.guide_window, guide);
  });
}

TEST(AppLife, WithoutATrayClosingQuitsAndATrayStartStaysHidden) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.adjust_app = [](AppOptions& a) { a.start_hidden = true; };
    AppFixture fx(tk, o);
    fx.app->start();
    EXPECT_TRUE(fx.app->window_hidden);
    EXPECT_TRUE(fx.toasts.empty());  // no hint for a start in the tray
  });
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.tray_available = false;
    o.adjust_app = [](AppOptions& a) { a.start_hidden = true; };
    AppFixture fx(tk, o);
    fx.app->start();
    EXPECT_FALSE(fx.app->window_hidden);  // no tray: the window shows
    fx.app->_on_window_close();
    EXPECT_TRUE(fx.app->closing);
  });
}

TEST(AppLife, TwoQuickPairingChoicesOpenOneSignInWindow) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    HeldSignIn sign_in;
    sign_in.answer = false;
    AppFixtureOptions o;
    o.adjust_app = [&](AppOptions& a) { a.run_setup = sign_in.run(); };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.pair_with_account();
    app.pair_with_account();
    ASSERT_TRUE(fx.settle([&] { return sign_in.count() == 1; }));
    EXPECT_TRUE(setup_dialog::pairing_open());
    sign_in.release();
    ASSERT_TRUE(fx.settle([&] { return !setup_dialog::pairing_open(); }));
    EXPECT_EQ(sign_in.count(), 1);
  });
}

TEST(AppLife, ARefusalWhileHiddenGivesOneErrorToastAndOnlineRearmsIt) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    app.hide_window(false);
    app._on_status("unauthorized", "");
    fx.timers.advance(1.4);
    EXPECT_EQ(count_toasts(fx, "Pelbo PC"), 0);
    fx.timers.advance(0.1);
    ASSERT_EQ(count_toasts(fx, "Pelbo PC"), 1);
    EXPECT_EQ(fx.toasts.back().message,
              "The hub no longer accepts this PC's sign-in. Open Pelbo PC and choose Sign in again.");
    EXPECT_EQ(fx.toasts.back().kind, "error");
    app.show_window();  // the sidebar is painted on showing
    EXPECT_EQ(app.tk.call({app.side_signout_btn->path, "cget", "-text"}), "Sign in again");
    app.hide_window(false);
    app._on_status("unauthorized", "Trying again");
    fx.timers.advance(2.0);
    EXPECT_EQ(count_toasts(fx, "Pelbo PC"), 1);
    app._on_status("online", "");
    EXPECT_FALSE(app.status_display.sign_in_again);
    app._on_status("unauthorized", "");
    fx.timers.advance(1.5);
    EXPECT_EQ(count_toasts(fx, "Pelbo PC"), 2);
  });
}

TEST(AppLife, WithdrawnOnlyTheTrayFollowsTheStatusAndShowingPaintsTheLatest) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(app.tray);
    app._on_status("connecting", "");
    const std::string connecting = label_text(app, *app.badge);
    app.hide_window(false);
    fx.tray_log->take_calls();

    // Each second's tick and each change works the status out; the tray
    // shows it, the withdrawn header and sidebar are left alone.
    app._on_status("offline", "Disconnected");
    fx.timers.advance(3.0);
    EXPECT_EQ(app.tray->state(), "offline");
    EXPECT_NE(fx.tray_log->take_calls(), std::vector<std::string>{});
    EXPECT_EQ(label_text(app, *app.badge), connecting);

    // Showing paints the status of that moment.
    app._on_status("offline", "Refused");
    app.show_window();
    EXPECT_NE(label_text(app, *app.badge), connecting);
    EXPECT_EQ(label_text(app, *app.badge), app.status_display.badge);
    EXPECT_EQ(label_text(app, *app.side_detail), app.status_display.side_detail);
    EXPECT_EQ(label_text(app, *app.side_status), app.status_display.side_status);
  });
}

// A second that changes nothing on the screen wakes nothing: online, with
// the window withdrawn or on a page without per-second texts, the tick comes
// only for its 30 s duties; a page that ticks, or a status other than
// online, brings the seconds back at once.
TEST(AppLife, ATickThatWouldChangeNothingOnScreenWaitsForItsThirtySecondDuties) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    // The ticks that come over the next `seconds`, looked at each second.
    auto ticks_over = [&](int seconds) {
      int ticks = 0;
      std::string armed = app.jobs["tick"];
      for (int i = 0; i < seconds; ++i) {
        fx.timers.advance(1.0);
        if (app.jobs["tick"] != armed) ++ticks, armed = app.jobs["tick"];
      }
      return ticks;
    };
    app._on_status("online", "");
    app._on_telemetry(Json{{"cpu_pct", 12}});
    app.hide_window(false);
    ticks_over(30);  // the tick armed before comes and waits
    const long long counted = app.tick_count;
    EXPECT_EQ(ticks_over(60), 2);
    EXPECT_EQ(app.tick_count, counted + 60);

    // Shown on the Overview: nothing there counts seconds.
    app.show_window();
    EXPECT_LE(ticks_over(30), 1);
    // A page with per-second texts ticks each second from the next one.
    app.show_page("devices");
    EXPECT_EQ(ticks_over(5), 5);
    app.show_page("overview");
    ticks_over(30);
    // Withdrawn again, an outage counts down its retry and samples each second.
    app.hide_window(false);
    ticks_over(30);
    app._on_status("offline", "Reconnecting in 5s");
    EXPECT_EQ(ticks_over(5), 5);
  });
}

// The sidebar's activity count is placed on the showing, not while withdrawn.
TEST(AppLife, WithdrawnTheActivityCountWaitsForTheShowing) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    app.hide_window(false);
    for (const char* id : {"a1", "a2"})
      app._on_event(Json{{"type", "activity"}, {"entry", {{"id", id}, {"command", "x"}, {"status", "running"}}}});
    EXPECT_EQ(app.unseen_activity, 2);
    EXPECT_EQ(tk.call({"winfo", "manager", app.activity_badge->path}), "");
    app.show_window();
    EXPECT_EQ(tk.call({"winfo", "manager", app.activity_badge->path}), "place");
    EXPECT_EQ(label_text(app, *app.activity_badge), "2");
    app.show_page("activity");
    EXPECT_EQ(tk.call({"winfo", "manager", app.activity_badge->path}), "");
  });
}

TEST(AppLife, SignOutAsksThenStopsTheEngineClearsEveryKeyAndASignInBringsItBack) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    HeldSignIn sign_in;
    AppFixtureOptions o;
    std::vector<std::filesystem::path> files;
    o.adjust_app = [&](AppOptions& a) {
      a.run_setup = sign_in.run();
      a.env_files = [&] { return files; };
      // The window's own question, on every system (Windows' box would wait
      // for a click).
      a.ask_yes_no = [](const std::string&, const std::string&) { return std::optional<bool>{}; };
    };
    AppFixture fx(tk, o);
    // The data folder's, the package folder's and the one beside the
    // executable of a packaged layout; one that does not exist.
    files = {fx.home / "data.env", fx.home / "package.env", fx.home / "beside.env", fx.home / "missing.env"};
    std::ofstream(files[0], std::ios::binary) << "PELBO_SERVER_URL=wss://hub\nPELBO_REMOTE_TOKEN=old-key-1\n";
    std::ofstream(files[1], std::ios::binary) << "export PELBO_REMOTE_TOKEN='old key 2'\r\nOTHER=1\r\n";
    std::ofstream(files[2], std::ios::binary) << "PELBO_REMOTE_TOKEN=old-key-3";
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online"; }));

    // "No" (the window's own question) changes nothing.
    app.sign_out_hub();
    ASSERT_TRUE(app.confirm().is_open());
    EXPECT_EQ(tk.call({app.confirm().heading, "cget", "-text"}), "Sign Out of Pelbo Hub");
    app.confirm().close();
    tk.call({"update"});
    EXPECT_TRUE(app.node->running());
    EXPECT_EQ(read_file(files[0]).value_or(""), "PELBO_SERVER_URL=wss://hub\nPELBO_REMOTE_TOKEN=old-key-1\n");

    // "Yes".
    app.sign_out_hub();
    app.confirm()._confirm();
    EXPECT_EQ(tk.call({app.side_status->path, "cget", "-text"}), "Signed Out");
    EXPECT_EQ(tk.call({app.side_detail->path, "cget", "-text"}), "Disconnected from hub");
    EXPECT_FALSE(app.node->running());
    EXPECT_EQ(app.node->token(), "");
    EXPECT_EQ(read_file(files[0]).value_or(""), "PELBO_SERVER_URL=wss://hub\nPELBO_REMOTE_TOKEN=\n");
    EXPECT_EQ(read_file(files[1]).value_or(""), "OTHER=1\nPELBO_REMOTE_TOKEN=\n");
    EXPECT_EQ(read_file(files[2]).value_or(""), "PELBO_REMOTE_TOKEN=\n");
    EXPECT_FALSE(std::filesystem::exists(files[3]));
    ASSERT_FALSE(fx.toasts.empty());
    EXPECT_EQ(fx.toasts.back().message, "Signed out successfully.");
    ASSERT_TRUE(app.join_node(5.0));
    ASSERT_TRUE(fx.settle([&] { return app.status.first != "online"; }));
    app._tick();
    EXPECT_EQ(app.status_display.state, "stopped");
    EXPECT_EQ(app.tray->state(), "stopped");

    // Half a second later the sign-in opens; a saved sign-in reconnects.
    ASSERT_TRUE(fx.settle([&] { return sign_in.count() == 1; }));
    const int sessions = fx.hub.sessions();
    sign_in.release();
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online" && fx.hub.sessions() > sessions; }));
    EXPECT_EQ(app.node->token(), pelbo::testing::TEST_KEY);
  });
}

#ifndef _WIN32
// A file name of 240 characters: Windows' path limit stops such a file from
// being made at all.
TEST(AppLife, AKeyThatCannotBeRemovedFromItsFileSaysSo) {
  const pelbo::testing::TempDir dir;
  // A name the file system takes, but too long for the new copy's name
  // beside it, so the file cannot be rewritten (for any account).
  const auto file = dir / (std::string(240, 'k') + ".env");
  std::ofstream(file) << "PELBO_REMOTE_TOKEN=kept\n";
  const auto blank = dir / "blank.env";
  std::ofstream(blank) << "PELBO_REMOTE_TOKEN=\n";
  const auto kept = clear_saved_key({file, blank, dir / "absent.env"});
  EXPECT_EQ(kept, std::vector<std::filesystem::path>{file});
  EXPECT_EQ(read_file(file).value_or(""), "PELBO_REMOTE_TOKEN=kept\n");
  EXPECT_EQ(read_file(blank).value_or(""), "PELBO_REMOTE_TOKEN=\n");
}

TEST(AppLife, ASignOutThatLeavesAKeyInAFileSaysWhere) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    std::filesystem::path file;
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    o.adjust_app = [&](AppOptions& a) { a.env_files = [&] { return std::vector<std::filesystem::path>{file}; }; };
    AppFixture fx(tk, o);
    file = fx.home / (std::string(240, 'k') + ".env");
    std::ofstream(file) << "PELBO_REMOTE_TOKEN=kept\n";
    fx.app->_sign_out();
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].kind, "error");
    EXPECT_EQ(fx.toasts[0].title, "Pelbo Hub");
    EXPECT_NE(fx.toasts[0].message.find("still saved in " + path_utf8(file)), std::string::npos);
  });
}

#endif

TEST(AppLife, QuittingRunsItsOrderOnce) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    SingleInstance instance(instance_name());
    ASSERT_TRUE(instance.acquire());
    AppFixtureOptions o;
    o.adjust_app = [&](AppOptions& a) {
      a.instance = &instance;
      a.destroy_on_quit = true;
    };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online"; }));
    app.page("server")->ensure_built();
    fx.take("server");
    app.quit_app();
    app.quit_app();
    // The terminal closed while the engine still ran; then the engine stopped.
    EXPECT_EQ(fx.take("server"), std::vector<std::string>{"term_disconnect:quiet:engine running"});
    EXPECT_FALSE(app.node->running());
    EXPECT_TRUE(fx.tray_log->stopped);
    EXPECT_TRUE(app.pool.is_shut_down());
    EXPECT_TRUE(app.jobs.empty());
    // The lock is free for a new launch, and the window is gone.
    SingleInstance next(instance.name());
    EXPECT_TRUE(next.acquire());
    EXPECT_EQ(tk.call({"info", "commands", "."}), "");
    bool late = false;
    app.post([&] { late = true; });
    app.pump();
    EXPECT_FALSE(late);
    EXPECT_TRUE(app.join_node(2.0));
  });
}

#ifndef _WIN32
// The window's tray icon on a private session bus: a left click brings the
// hidden window back and "Quit Pelbo" quits.
TEST(AppLife, TheTrayOnTheSessionBusShowsAndQuitsTheWindow) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::StatusNotifierHost host;
  ASSERT_TRUE(host.ok()) << "dbus-daemon did not start (package dbus)";
  with_interp([&](tk::Interp& tk) {
    pelbo::testing::ScopedEnv bus;
    bus.set("DBUS_SESSION_BUS_ADDRESS", host.address());
    AppFixtureOptions o;
    o.engine = false;
    o.adjust_app = [](AppOptions& a) { a.make_tray_backend = {}; };  // the system's tray
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    const auto service = host.wait_for_item();
    ASSERT_TRUE(service);
    ASSERT_TRUE(app.tray_running());
    app._on_window_close();
    ASSERT_TRUE(app.window_hidden);
    ASSERT_TRUE(host.activate(*service));
    ASSERT_TRUE(fx.settle([&] { return !app.window_hidden; }));
    auto layout = host.layout(*service);
    ASSERT_TRUE(layout);
    int quit = 0;
    for (const auto& item : layout->children)
      if (item.prop("label") == "Quit Pelbo") quit = item.id;
    ASSERT_NE(quit, 0);
    ASSERT_TRUE(host.menu_event(*service, quit, "clicked"));
    ASSERT_TRUE(fx.settle([&] { return app.closing.load(); }));
    EXPECT_FALSE(app.tray_running());
  });
}

#endif

// The window's main with the program's pages: it runs until quitting, then
// returns with the window gone.
TEST(AppLife, MainRunsTheWindowUntilItQuits) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::TempDir home;
  pelbo::testing::ScopedEnv env;
  env.set("HOME", home.path().string());
  env.set("LOCALAPPDATA", home.path().string());
  auto log = std::make_shared<pelbo::testing::FakeTrayLog>();
  AppOptions options;
  options.screen = std::make_pair(1366, 768);
  options.make_tray_backend = [log] { return std::make_unique<pelbo::testing::FakeTray>(log); };
  options.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
  options.open_url = [](const std::string&) {};
  bool ran = false;
  const auto start = std::chrono::steady_clock::now();
  std::thread([&] {
    app_main(false, nullptr, std::move(options), [&](PelboDesktopApp& app) {
      ran = app.current == std::string("overview") && app.pages.size() == 10;
      app.timer().arm(300, [&app] { app.quit_app(); });
    });
  }).join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(log->stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
