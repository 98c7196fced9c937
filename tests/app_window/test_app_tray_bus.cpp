// The window's tray menu as the desktop's panel reads it over a private
// session bus: its check marks follow the truth (the Run entry changed
// elsewhere, the wake word started by itself or failing), and "Reconnect to
// hub" answers with its toasts and brings a stopped engine back.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app_window/app.h"
#include "autostart.h"
#include "base/thread.h"
#include "hey_pelbo.h"
#include "prefs.h"
#include "support/app_fixture.h"
#include "support/fake_voice.h"
#include "support/require.h"
#include "support/status_notifier_host.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using namespace pelbo::testing;

namespace {

namespace fs = std::filesystem;

constexpr const char* WAKE_ITEM = "\"Hey Pelbo\" (wake word)";
constexpr const char* AUTOSTART_ITEM = "Start with Windows";

// The desktop's panel on a bus of its own, and the window's tray on it.
struct BusRig {
  StatusNotifierHost host;
  ScopedEnv env;
  std::optional<std::string> service;

  BusRig() {
    env.set("DBUS_SESSION_BUS_ADDRESS", host.address());
    env.set("XDG_CONFIG_HOME", std::nullopt);  // the autostart file under the fixture's home
  }
  // The system's tray backend in place of the fixture's recording one.
  static void use_bus(AppOptions& o) { o.make_tray_backend = {}; }
  // The window on the bus without an engine, its timers on the fake clock.
  static AppFixtureOptions window_without_engine() {
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    o.adjust_app = use_bus;
    return o;
  }

  const MenuNode* item(const MenuNode& root, const std::string& label) {
    for (const auto& c : root.children)
      if (c.prop("label") == label) return &c;
    return nullptr;
  }
  // The item's check mark as the panel reads it: "1", "0", or "" when the
  // menu or the item is missing.
  std::string tick(const std::string& label) {
    if (!service) service = host.wait_for_item();
    if (!service) return "";
    std::optional<MenuNode> menu = host.layout(*service);
    const MenuNode* node = menu ? item(*menu, label) : nullptr;
    return node ? node->prop("toggle-state") : "";
  }
  bool click(const std::string& label) {
    if (!service) service = host.wait_for_item();
    std::optional<MenuNode> menu = service ? host.layout(*service) : std::nullopt;
    const MenuNode* node = menu ? item(*menu, label) : nullptr;
    return node && host.menu_event(*service, node->id, "clicked");
  }
};

// Waits, pumping the window, until the panel reads `want` on the item.
bool tick_becomes(AppFixture& fx, BusRig& bus, const std::string& label, const std::string& want) {
  return fx.settle([&] { return bus.tick(label) == want; });
}

std::optional<Json> pref(const std::string& key) {
  Json all = prefs::load();
  if (!all.contains(key)) return std::nullopt;
  return all[key];
}

}  // namespace

TEST(AppTrayBus, StartWithWindowsFollowsAChangeMadeElsewhereWithinThirtySeconds) {
  PELBO_REQUIRE_DISPLAY();
  BusRig bus;
  ASSERT_TRUE(bus.host.ok()) << "dbus-daemon did not start (package dbus)";
  with_interp([&](tk::Interp& tk) {
    AppFixture fx(tk, BusRig::window_without_engine());
    fx.app->start();
    ASSERT_TRUE(fx.app->tray_running());
    ASSERT_EQ(bus.tick(AUTOSTART_ITEM), "0");

    // The command line turns it on behind the tray's back.
    ASSERT_TRUE(autostart::enable().success);
    fx.timers.advance(20.0);
    EXPECT_EQ(bus.tick(AUTOSTART_ITEM), "0");  // not looked at yet
    fx.timers.advance(10.0);
    EXPECT_TRUE(tick_becomes(fx, bus, AUTOSTART_ITEM, "1"));

    // And off again, as `--disable-autostart` or the system's startup settings do.
    ASSERT_TRUE(autostart::disable().success);
    fx.timers.advance(30.0);
    EXPECT_TRUE(tick_becomes(fx, bus, AUTOSTART_ITEM, "0"));

    // The guide's check box reports its change: the tray follows at once.
    const autostart::AutostartResult on = autostart::enable();
    ASSERT_TRUE(on.success);
    fx.app->_autostart_changed(on);
    EXPECT_TRUE(tick_becomes(fx, bus, AUTOSTART_ITEM, "1"));
    EXPECT_EQ(fx.toasts.back().title, "Start with Windows");
  });
}

TEST(AppTrayBus, TheWakeWordTickFollowsTheAutomaticStartAFailedStartAndTheClicks) {
  PELBO_REQUIRE_DISPLAY();
  BusRig bus;
  ASSERT_TRUE(bus.host.ok()) << "dbus-daemon did not start (package dbus)";
  with_interp([&](tk::Interp& tk) {
    // The real speech library finds an empty model folder, until the test
    // gives the quiet stand-in.
    bool failing = true;
    int made = 0;
    AppFixtureOptions o;
    o.engine = false;
    o.manual_timers = true;
    o.adjust_app = [&](AppOptions& a) {
      BusRig::use_bus(a);
      a.make_voice = [&](hey_pelbo::HeyPelbo::OnState s, hey_pelbo::HeyPelbo::OnReply r) {
        ++made;
        hey_pelbo::HeyPelboOptions v = quiet_options();
        if (failing) {
          v.speech = [] { return hey_pelbo::load_vosk(PELBO_VOSK_LIBRARY); };
          v.model = {};  // the data folder's models, as the program finds them
        }
        return std::make_unique<hey_pelbo::HeyPelbo>(std::move(s), std::move(r), std::move(v));
      };
    };
    AppFixture fx(tk, o);
    fs::create_directories(hey_pelbo::model_path() / "am");  // a model folder with nothing in it
    PelboDesktopApp& app = *fx.app;
    app.start();
    ASSERT_EQ(bus.tick(WAKE_ITEM), "0");

    // The start's own start, 2.5 s in, fails on the empty model: one error
    // toast, and the item and the prefs say off.
    fx.timers.advance(2.5);
    ASSERT_EQ(made, 1);
    ASSERT_TRUE(fx.settle([&] { return !fx.toasts.empty() && !app.voice_running(); }));
    ASSERT_TRUE(fx.settle([&] { return fx.toasts.back().kind == "error"; }));
    EXPECT_EQ(fx.toasts.back().title, "Hey Pelbo");
    EXPECT_EQ(fx.toasts.back().message.rfind("Couldn't load the wake-word model: ", 0), 0u) << fx.toasts.back().message;
    EXPECT_EQ(std::count_if(fx.toasts.begin(), fx.toasts.end(), [](const Toasted& t) { return t.kind == "error"; }), 1);
    EXPECT_TRUE(tick_becomes(fx, bus, WAKE_ITEM, "0"));
    EXPECT_EQ(pref("hey_pelbo"), false);

    // A click on the item tries once more; it fails the same way.
    ASSERT_TRUE(bus.click(WAKE_ITEM));
    ASSERT_TRUE(fx.settle([&] { return made == 2 && !app.voice_running() && fx.toasts.back().kind == "error"; }));
    EXPECT_TRUE(tick_becomes(fx, bus, WAKE_ITEM, "0"));
    EXPECT_EQ(pref("hey_pelbo"), false);

    // With the library's model in order a click turns it on, the next off.
    failing = false;
    ASSERT_TRUE(bus.click(WAKE_ITEM));
    ASSERT_TRUE(fx.settle([&] { return made == 3 && app.voice_running(); }));
    EXPECT_TRUE(tick_becomes(fx, bus, WAKE_ITEM, "1"));
    EXPECT_EQ(pref("hey_pelbo"), true);
    ASSERT_TRUE(bus.click(WAKE_ITEM));
    EXPECT_TRUE(tick_becomes(fx, bus, WAKE_ITEM, "0"));
    EXPECT_FALSE(app.voice);
    EXPECT_EQ(pref("hey_pelbo"), false);
  });
}

TEST(AppTrayBus, TheAutomaticWakeWordStartTicksTheItemAndMutingFollows) {
  PELBO_REQUIRE_DISPLAY();
  BusRig bus;
  ASSERT_TRUE(bus.host.ok()) << "dbus-daemon did not start (package dbus)";
  with_interp([&](tk::Interp& tk) {
    AppFixture fx(tk, BusRig::window_without_engine());
    fx.app->start();
    ASSERT_EQ(bus.tick(WAKE_ITEM), "0");
    fx.timers.advance(2.4);
    EXPECT_EQ(bus.tick(WAKE_ITEM), "0");
    fx.timers.advance(0.1);
    ASSERT_TRUE(fx.app->voice_running());
    EXPECT_TRUE(tick_becomes(fx, bus, WAKE_ITEM, "1"));
    EXPECT_EQ(bus.tick("Mute microphone"), "0");
    ASSERT_TRUE(bus.click("Mute microphone"));
    EXPECT_TRUE(tick_becomes(fx, bus, "Mute microphone", "1"));
  });
}

TEST(AppTrayBus, ReconnectToastsAndAStoppedEngineComesBackOnlyAfterItsThreadEnded) {
  PELBO_REQUIRE_DISPLAY();
  BusRig bus;
  ASSERT_TRUE(bus.host.ok()) << "dbus-daemon did not start (package dbus)";
  with_interp([&](tk::Interp& tk) {
    // A hub action that holds the engine's thread in its ending until the
    // test lets it finish.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false;
    bool spawn_fails = false;
    AppFixtureOptions o;
    o.adjust_services = [&](EngineServices& s) {
      s.execute_action = [&](const std::string&, const Json&) {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return Json{{"success", true}};
      };
    };
    o.adjust_app = [&](AppOptions& a) {
      BusRig::use_bus(a);
      a.spawn_thread = [&](std::string name, std::function<void(std::stop_token)> fn) {
        if (spawn_fails) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return pelbo::spawn_thread(std::move(name), std::move(fn));
      };
    };
    AppFixture fx(tk, o);
    PelboDesktopApp& app = *fx.app;
    app.start();
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online"; }));

    // Online, the item reconnects the live engine and says so.
    ASSERT_TRUE(bus.click("Reconnect to hub"));
    ASSERT_TRUE(fx.settle([&] { return !fx.toasts.empty(); }));
    EXPECT_EQ(fx.toasts.back().title, "Pelbo Hub");
    EXPECT_EQ(fx.toasts.back().message, "Reconnecting to hub...");
    EXPECT_EQ(fx.toasts.back().kind, "info");
    ASSERT_TRUE(fx.hub.wait_until([&] { return fx.hub.sessions() == 2; }));
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online"; }));

    // A hub action is running when the engine stops (as at sign-out).
    fx.hub.send(Json{{"req_id", "r1"}, {"action", "slow_one"}, {"payload", Json::object()}});
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
    }
    app.node->stop();
    ASSERT_TRUE(fx.settle([&] { return app.status.first != "online"; }));
    const int sessions = fx.hub.sessions();

    // "Reconnect to hub" while the old thread still waits for its action:
    // nothing new starts yet.
    ASSERT_TRUE(bus.click("Reconnect to hub"));
    ASSERT_TRUE(fx.settle([&] { return fx.toasts.size() == 2; }));
    EXPECT_EQ(fx.toasts.back().message, "Reconnecting to hub...");
    EXPECT_FALSE(app.node->running());
    app._tick();
    EXPECT_EQ(app.status_display.badge, "\xE2\x97\x8F  Stopped");

    // The action ends, the old thread with it, and the new engine comes online.
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online" && fx.hub.sessions() == sessions + 1; }));
    EXPECT_TRUE(app.node->running());

    // A reconnect that cannot start the engine's thread says why, and the
    // engine stays stopped.
    app.node->stop();
    ASSERT_TRUE(app.join_node(10.0));
    spawn_fails = true;
    ASSERT_TRUE(bus.click("Reconnect to hub"));
    ASSERT_TRUE(fx.settle([&] { return fx.toasts.back().kind == "error"; }));
    EXPECT_EQ(fx.toasts.back().title, "Pelbo Hub");
    EXPECT_EQ(fx.toasts.back().message.rfind("Reconnect failed: ", 0), 0u) << fx.toasts.back().message;
    EXPECT_FALSE(app.node->running());
    spawn_fails = false;
    app.reconnect_hub();
    ASSERT_TRUE(fx.settle([&] { return app.status.first == "online" && app.node->running(); }));
  });
}
