// The System tab in the real window, with its engine on the test hub and the
// fake server agent: installing updates, rebooting, cleaning up, and the tab
// while the agent is offline. Screenshots land in the build folder's
// screenshots/ for judging by eye.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/server/server_system_storage.h"
#include "app_window/server/server_system_updates.h"
#include "support/fake_server_agent.h"
#include "server/server_scene.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/scoped_key.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

using testing::PageScene;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::server_scene;
using testing::ScopedKey;


bool disabled(tk::Interp& tk, const tk::Button& b) { return tk.call({b.path, "instate", "disabled"}) == "1"; }
std::string text_of(tk::Interp& tk, const std::string& w) { return tk.call({w, "cget", "-text"}); }

TEST(SystemTabWindow, UpdatesRebootAndCleanUpAgainstTheAgent) {
  PELBO_REQUIRE_DISPLAY();
  ScopedKey key("abcdefghij0123456789KEY");
  testing::with_interp([](tk::Interp& tk) {
    PageScene scene(tk, {.pages = {}, .show = "", .adjust_services = {}});
    testing::FakeServerAgent agent(scene.fx.hub);
    // The views and answers of the System tab's scene.
    const Json views = server_scene("server_system");
    for (const auto& [action, answer] : views.items()) agent.set_answer(action, answer);
    agent.delay("apply_updates", 0.5);  // long enough to see the install run
    const Json world = server_scene("server_overview");
    ASSERT_TRUE(scene.play(world));
    scene.fx.hub.set_rest_handler(
        [&](const RecordedRequest&) { return RestAnswer{200, world["status"].dump()}; });
    auto& page = dynamic_cast<ServerPage&>(*scene.app.page("server"));
    testing::use_test_hub(page, scene.fx.hub.port());
    scene.app.show_page("server");
    ASSERT_TRUE(scene.settle([&] { return page.model.reachable() && page.model.status.has_value(); }));

    // Opening the tab reads the updates once.
    page.show_tab("System");
    auto& sys = dynamic_cast<SystemTab&>(*page.tabs.at("System"));
    ASSERT_TRUE(scene.settle([&] { return sys.model.views["updates"].data.has_value(); }));
    auto& updates = dynamic_cast<UpdatesSection&>(*sys.sections.at("Updates"));
    EXPECT_EQ(text_of(tk, updates.chips[0].path), "7 updates");
    EXPECT_EQ(text_of(tk, updates.count_note), "7 packages");
    EXPECT_FALSE(disabled(tk, *updates.security_btn));
    EXPECT_EQ(text_of(tk, sys.status_label).substr(0, 8), "Updated ");
    sys.show_section("Storage", false);
    sys.show_section("Updates");
    EXPECT_EQ(agent.count("sys_updates"), 1);

    // Installing the security updates asks in the info style.
    auto& ask = scene.app.confirm();
    tk.call({updates.security_btn->path, "invoke"});
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    EXPECT_FALSE(ask.danger);
    EXPECT_EQ(text_of(tk, ask.heading), "Install security updates?");
    scene.screenshot("server_system_ask_security", 1000, 720);
    ask._confirm();
    ASSERT_TRUE(scene.settle([&] { return updates.model.applying.has_value(); }));
    EXPECT_EQ(text_of(tk, sys.status_label), "Installing updates…");
    EXPECT_EQ(text_of(tk, updates.security_btn->path), "Installing…");
    ASSERT_TRUE(scene.settle([&] { return !updates.model.applying && agent.count("sys_updates") == 2; }));
    Json sent;
    for (const auto& r : agent.received()) {
      if (r["action"] == "apply_updates") sent = r["payload"];
    }
    EXPECT_EQ(sent, (Json{{"security_only", true}}));
    ASSERT_TRUE(scene.settle([&] { return !sys.model.views["updates"].busy; }));

    // Reboot asks as danger and counts down.
    tk.call({updates.reboot_btn->path, "invoke"});
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    EXPECT_TRUE(ask.danger);
    ask._confirm();
    ASSERT_TRUE(scene.settle([&] { return updates.model.reboot_at.has_value(); }));
    const double at = *updates.model.reboot_at;
    sys.render_status(at - 42);
    EXPECT_EQ(text_of(tk, updates.reboot_label).substr(0, 44), "Reboot scheduled: the server restarts in 42 ");
    scene.screenshot("server_system_updates", 1000, 1060);

    // Storage: the meters, the rows and a clean-up that reads the view again.
    sys.show_section("Storage");
    ASSERT_TRUE(scene.settle([&] { return sys.model.views["storage"].data.has_value(); }));
    auto& storage = dynamic_cast<StorageSection&>(*sys.sections.at("Storage"));
    ASSERT_EQ(storage.clean_buttons.size(), 5u);
    EXPECT_FALSE(disabled(tk, storage.clean_buttons[1]));  // docker's own text
    EXPECT_TRUE(disabled(tk, storage.clean_buttons[2]));   // pm2 logs: nothing to clean
    EXPECT_EQ(text_of(tk, storage.disks_note), "/ has 7.5 GB free");
    scene.screenshot("server_system_storage", 1000, 1000);
    tk.call({storage.clean_buttons[0].path, "invoke"});
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    EXPECT_EQ(text_of(tk, ask.heading), "Clean up: System logs (journald)?");
    ask._confirm();
    ASSERT_TRUE(scene.settle([&] { return agent.count("cleanup") == 1 && agent.count("storage") == 2 &&
                                          !sys.model.views["storage"].busy; }));
    EXPECT_TRUE(storage.model.cleaning.empty());

    // Drawing an unchanged state again changes no widget.
    {
      const double now = page.model.host.clock().wall();
      sys.render_status(now);
      const std::string disks = tk.call({"winfo", "children", storage.disks});
      const long long calls = page.widget_calls;
      for (const std::string key : {"updates", "storage"}) sys.render_sys(key);
      sys.render_controls();
      sys.render_status(now);
      EXPECT_EQ(page.widget_calls, calls);
      EXPECT_EQ(tk.call({"winfo", "children", storage.disks}), disks);
    }

    // The agent goes offline: the hint shows, every button is disabled, and
    // the countdown still moves on.
    sys.show_section("Updates");
    ASSERT_TRUE(scene.play({{"frames", {{{"type", "device_offline"}, {"device_id", "srv_test"}}}}}));
    page.tick();
    ASSERT_TRUE(scene.drain());
    EXPECT_FALSE(page.model.reachable());
    EXPECT_EQ(tk.call({"winfo", "manager", sys.hint}), "grid");
    for (auto* b : {&*updates.check_btn, &*updates.security_btn, &*updates.all_btn, &*updates.reboot_btn,
                    &*updates.cancel_btn, &*sys.refresh_btn}) {
      EXPECT_TRUE(disabled(tk, *b)) << b->path;
    }
    for (const auto& b : storage.clean_buttons) EXPECT_TRUE(disabled(tk, b));
    sys.render_status(at - 30);
    EXPECT_EQ(text_of(tk, updates.reboot_label).substr(0, 44), "Reboot scheduled: the server restarts in 30 ");
    scene.screenshot("server_system_offline", 1000, 720);
  });
}

}  // namespace
}  // namespace pelbo
