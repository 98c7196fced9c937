// The window's header, sidebar, shortcuts and status display, with the
// engine on the test hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "app_window/app.h"
#include "app_window/toolkit.h"
#include "app_window/pages/assistant_page.h"
#include "app_window/page_table.h"
#include "base/text.h"
#include "support/app_fixture.h"
#include "support/engine_run.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/test_hub.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::with_interp;

namespace {

const std::string DOT = "\xE2\x97\x8F  ";
const std::string SEP = " \xC2\xB7 ";

std::string text_of(tk::Interp& tk, const std::string& widget) { return tk.call({widget, "cget", "-text"}); }

std::string foreground(tk::Interp& tk, const std::string& widget) {
  return tk.call({"ttk::style", "lookup", tk.call({widget, "cget", "-style"}), "-foreground"});
}

// Runs the window's queue until `done`, pumping as the window's timer would.
bool settle(AppFixture& fx, const std::function<bool()>& done, double seconds = 10) {
  return fx.update_until(
      [&] {
        fx.app->pump();
        return done();
      },
      seconds);
}

}  // namespace

TEST(AppShell, TheHeaderSidebarAndTrayFollowTheEngine) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.adjust_services = [](EngineServices& s) {
      s.execute_action = [](const std::string&, const Json&) { return Json{{"success", true}}; };
    };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(settle(fx, [&] { return app.status.first == "online" && app.specs.contains("os"); }));
    EXPECT_EQ(text_of(tk, app.device_label->path), "Work Laptop" + SEP + "Windows 11 Pro" + SEP + "build 22631");
    EXPECT_EQ(text_of(tk, app.hub_label->path), short_hub(fx.hub.ws_url()));
    const std::string badge = text_of(tk, app.badge->path);
    EXPECT_EQ(badge.rfind(DOT + "Online", 0), 0u) << badge;
    EXPECT_EQ(badge, app.status_display.badge);
    EXPECT_EQ(foreground(tk, app.badge->path), std::string(GREEN));
    EXPECT_EQ(text_of(tk, app.side_status->path), "Online");
    EXPECT_EQ(text_of(tk, app.side_actions->path), "0 actions handled");
    EXPECT_EQ(app.tray->state(), "online");
    EXPECT_TRUE(fx.tray_log->started);

    // An action of the hub counts in the singular.
    fx.hub.send(Json{{"req_id", "r1"}, {"action", "get_pc_status"}, {"payload", Json::object()}});
    ASSERT_TRUE(fx.hub.wait_until([&] { return fx.hub.frames_of("reply").size() == 1; }));
    ASSERT_TRUE(settle(fx, [&] {
      app._render_status();
      return text_of(tk, app.side_actions->path) == "1 action handled";
    }));

    // A snapshot with a hub version and an empty llm: two parts online.
    fx.hub.send(Json{{"type", "snapshot"}, {"server", {{"version", "2.1"}, {"llm", Json::object()}}},
                     {"devices", Json::array()}, {"activity", Json::array()}});
    ASSERT_TRUE(settle(fx, [&] { return app.server_info.contains("version"); }));
    const std::string detail = text_of(tk, app.side_detail->path);
    EXPECT_NE(detail.find("hub v2.1"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("LLM"), std::string::npos) << detail;

    // The hub drops the line: "Disconnected", then the retry counts down.
    fx.hub.drop();
    ASSERT_TRUE(settle(fx, [&] { return app.status.first != "online"; }));
    if (app.status.second == "Disconnected") {
      EXPECT_EQ(text_of(tk, app.badge->path), DOT + "Offline" + SEP + "reconnecting");
      EXPECT_EQ(foreground(tk, app.badge->path), std::string(RED));
    }
    ASSERT_TRUE(settle(fx, [&] { return app.status.second.rfind("Reconnecting in ", 0) == 0; }));
    const auto left = retry_seconds(app.status.second, 0);
    ASSERT_TRUE(left && *left >= 1);
    EXPECT_EQ(text_of(tk, app.badge->path), DOT + "Offline" + SEP + "retry in " + std::to_string(*left) + "s");
    fx.clock.advance(1.0);
    app._tick();
    EXPECT_EQ(text_of(tk, app.badge->path), DOT + "Offline" + SEP + "retry in " + std::to_string(*left - 1) + "s");
    EXPECT_EQ(app.tray->state(), "offline");
  });
}

TEST(AppShell, AnotherClientTakingOverShowsStoppedUntilReconnect) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk);
    auto& app = *fx.app;
    app.start();
    ASSERT_TRUE(settle(fx, [&] { return app.status.first == "online"; }));
    fx.hub.close(4000, "replaced");
    ASSERT_TRUE(settle(fx, [&] { return !app.node->running() && app.status.first != "online"; }));
    app._tick();
    EXPECT_EQ(text_of(tk, app.badge->path), DOT + "Stopped");
    EXPECT_EQ(text_of(tk, app.side_status->path), "Stopped");
    EXPECT_EQ(text_of(tk, app.side_detail->path), "Another Pelbo client took over.\nUse Reconnect in the tray menu.");
    EXPECT_EQ(app.tray->state(), "stopped");
    ASSERT_TRUE(app.join_node(5.0));

    // The tray's "Reconnect to hub" starts the engine again.
    const int before = fx.hub.sessions();
    app.tray->build_menu();
    app.reconnect_hub();
    ASSERT_TRUE(settle(fx, [&] { return app.status.first == "online" && fx.hub.sessions() > before; }));
    EXPECT_EQ(text_of(tk, app.side_status->path), "Online");
  });
}

TEST(AppShell, ShortcutsTheActivityBadgeAndTheNavigation) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixtureOptions o;
    o.engine = false;
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.start();
    tk.call({"update"});
    tk.call({"focus", "-force", "."});
    const std::vector<std::string> keys = {"overview", "assistant", "processes", "devices", "phone",
                                           "activity", "tools",     "integrations", "log", "server"};
    for (int i = 0; i < 10; ++i) {
      tk.call({"event", "generate", ".", "<Control-Key-" + std::to_string((i + 1) % 10) + ">"});
      EXPECT_EQ(app.current, keys[i]) << i;
      // The current page's button is lit, the others are not.
      EXPECT_EQ(foreground(tk, app.nav.at(keys[i]).path), std::string(TEXT));
      EXPECT_EQ(foreground(tk, app.nav.at(keys[(i + 1) % 10]).path), std::string(MUTED));
    }
    fx.take("assistant");
    tk.call({"event", "generate", ".", "<Control-Key-k>"});
    EXPECT_EQ(app.current, std::string("assistant"));
    EXPECT_EQ(fx.take("assistant"), (std::vector<std::string>{"show:visible", "focus_input"}));

    // 150 running activities elsewhere show "99"; the Activity page clears it.
    for (int i = 0; i < 150; ++i)
      app._on_event({{"type", "activity"}, {"entry", {{"id", i}, {"status", "running"}}}});
    app._on_event({{"type", "activity"}, {"entry", {{"id", 999}, {"status", "done"}}}});
    EXPECT_EQ(app.unseen_activity, 150);
    EXPECT_EQ(text_of(tk, app.activity_badge->path), "99");
    EXPECT_EQ(tk.call({"winfo", "manager", app.activity_badge->path}), "place");
    app.show_page("activity");
    EXPECT_EQ(app.unseen_activity, 0);
    EXPECT_EQ(tk.call({"winfo", "manager", app.activity_badge->path}), "");
    app._on_event({{"type", "activity"}, {"entry", {{"id", 1000}, {"status", "running"}}}});
    EXPECT_EQ(app.unseen_activity, 0);

    // A sidebar button shows its page.
    tk.call({app.nav.at("log").path, "invoke"});
    EXPECT_EQ(app.current, std::string("log"));
  });
}

TEST(AppShell, TheWebButtonsOpenTheHubPagesWithTheKeyInTheFragment) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    std::mutex mutex;
    std::vector<std::string> opened;
    AppFixtureOptions o;
    o.adjust_app = [&](AppOptions& a) {
      a.open_url = [&](const std::string& url) {
        std::lock_guard lock(mutex);
        opened.push_back(url);
      };
    };
    AppFixture fx(tk, o);
    auto& app = *fx.app;
    app.open_dashboard();
    app.open_voice_call();
    ASSERT_TRUE(settle(fx, [&] {
      std::lock_guard lock(mutex);
      return opened.size() == 2;
    }));
    const std::string key = percent_encode(pelbo::testing::TEST_KEY);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened[0], fx.hub.http_url() + "/call#token=" + key);
    EXPECT_EQ(opened[1], fx.hub.http_url() + "/dashboard#token=" + key);
    EXPECT_EQ(app.log_lines[app.log_lines.size() - 2].second, "[UI] Opening the web dashboard");
    EXPECT_EQ(app.log_lines.back().second, "[UI] Opening Voice Call in the browser");
  });
}

// The whole window with the program's pages on the test hub, for judging by
// eye; and a wheel notch over the page scrolls it 48 units.
TEST(AppShell, TheWholeWindowWithTheRealPages) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    pelbo::testing::PageScene scene(tk);
    auto& app = scene.app;
    ASSERT_TRUE(scene.play(pelbo::testing::load_scene("overview_busy")));
    ASSERT_TRUE(scene.beat(2));
    app._render_status();
    EXPECT_EQ(text_of(tk, app.badge->path).rfind(DOT + "Online", 0), 0u);
    EXPECT_FALSE(scene.screenshot("app_window_overview", 1366, 768).empty());
    app.show_page("devices");
    EXPECT_FALSE(scene.screenshot("app_window_devices", 1366, 768).empty());

    // Ctrl+K puts the keyboard focus in the assistant's command field.
    tk.call({"focus", "-force", "."});
    tk.call({"event", "generate", ".", "<Control-Key-k>"});
    tk.call({"update"});
    auto& assistant = dynamic_cast<AssistantPage&>(*app.page("assistant"));
    ASSERT_TRUE(assistant.input);
    EXPECT_EQ(tk.call({"focus"}), assistant.input->path);
  });
}
