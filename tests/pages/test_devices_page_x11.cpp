#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/pages/devices_page.h"
#include "config.h"
#include "support/engine_run.h"
#include "support/hub_settings.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/scoped_setting.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::HubSettings;
using pelbo::testing::load_scene;
using pelbo::testing::PageScene;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::SceneOptions;
using pelbo::testing::with_interp;

namespace {

SceneOptions on_devices() {
  SceneOptions o;
  o.show = "devices";
  return o;
}

DevicesPage& devices_page(PageScene& s) { return dynamic_cast<DevicesPage&>(*s.app.page("devices")); }

std::string text_of(tk::Interp& tk, const std::string& widget) { return tk.call({widget, "cget", "-text"}); }

// Lets the page's pending layout run.
bool laid_out(PageScene& s) {
  DevicesPage& page = devices_page(s);
  return s.settle([&] { return !page.model->_layout_job.pending(); });
}

// Whether a card shows the online pill.
bool pill_online(tk::Interp& tk, DeviceCard& card) {
  return tk.call({"winfo", "manager", card.pill_online->path}) == "grid";
}

// The hub's REST answers by path, and the requests it was asked.
struct Rest {
  std::mutex mutex;
  std::map<std::string, RestAnswer> answers;  // "METHOD target"
  void install(pelbo::testing::TestHub& hub) {
    hub.set_rest_handler([this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      auto it = answers.find(r.method + " " + r.target);
      if (it != answers.end()) return it->second;
      RestAnswer a;
      a.status = 404;
      a.body = R"({"detail":"Not found."})";
      return a;
    });
  }
  void answer(const std::string& key, std::string body, int status = 200) {
    std::lock_guard lock(mutex);
    answers[key].status = status;
    answers[key].body = std::move(body);
  }
};

std::vector<RecordedRequest> requests_to(pelbo::testing::TestHub& hub, const std::string& method,
                                         const std::string& target) {
  std::vector<RecordedRequest> out;
  for (auto& r : hub.requests())
    if (r.method == method && r.target == target) out.push_back(r);
  return out;
}

}  // namespace

TEST(DevicesPage, CardsMirrorTheHubInOrderAndFollowItsEvents) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_devices());
    DevicesPage& page = devices_page(scene);
    ASSERT_TRUE(page.built);
    // One column of cards beside the sidebar: room for every card's whole
    // last-seen line.
    tk.call({"wm", "geometry", ".", "900x800"});
    tk.call({"update"});
    ASSERT_TRUE(scene.play(load_scene("devices")));
    ASSERT_TRUE(laid_out(scene));
    using Ids = std::vector<std::string>;
    EXPECT_EQ(page.model->_order, (Ids{"pc_my_pc", "srv_hub", "ph_pixel", "pc_studio", "ph_old"}));
    EXPECT_EQ(text_of(tk, page.counts), "3 online · 2 offline");

    DeviceCard& me = *page.cards.at("pc_my_pc");
    EXPECT_EQ(text_of(tk, me.name), "Work Laptop");
    EXPECT_FALSE(me.tag.empty());
    EXPECT_EQ(me.actions.count("remove"), 0u);
    EXPECT_EQ(text_of(tk, me.stats.at("battery")), "87% ⚡");
    EXPECT_EQ(text_of(tk, me.seen), "Live now · 12 commands");
    DeviceCard& pixel = *page.cards.at("ph_pixel");
    EXPECT_EQ(text_of(tk, pixel.sub), "Android 14 · Pixel 8 · ph_pixel");
    EXPECT_EQ(text_of(tk, pixel.stats.at("notif")), "3 alerts");
    EXPECT_TRUE(pill_online(tk, pixel));
    EXPECT_EQ(tk.call({pixel.actions.at("ring").path, "instate", "disabled"}), "0");
    DeviceCard& old = *page.cards.at("ph_old");
    EXPECT_EQ(text_of(tk, old.sub), "Phone · SM-G991B · ph_old");
    EXPECT_EQ(text_of(tk, old.seen), "Last seen 2h ago");
    EXPECT_EQ(tk.call({old.actions.at("ring").path, "instate", "disabled"}), "1");
    EXPECT_EQ(tk.call({old.actions.at("rename").path, "instate", "disabled"}), "0");
    EXPECT_EQ(text_of(tk, page.cards.at("srv_hub")->stats.at("uptime")), "Up 4 days");

    // The phone goes offline and the server drops: pills flip, the order
    // follows at the next layout.
    ASSERT_TRUE(scene.play({{"frames",
                             {{{"type", "device_update"},
                               {"device", {{"device_id", "ph_pixel"}, {"device_type", "mobile"}, {"name", "Pixel 8"},
                                           {"online", false}, {"last_seen", 1699999990}}}},
                              {{"type", "device_offline"}, {"device_id", "srv_hub"}}}}}));
    EXPECT_FALSE(pill_online(tk, pixel));
    EXPECT_FALSE(pill_online(tk, *page.cards.at("srv_hub")));
    EXPECT_EQ(tk.call({pixel.actions.at("ring").path, "instate", "disabled"}), "1");
    ASSERT_TRUE(laid_out(scene));
    EXPECT_EQ(page.model->_order, (Ids{"pc_my_pc", "srv_hub", "pc_studio", "ph_old", "ph_pixel"}));
    EXPECT_EQ(text_of(tk, page.counts), "1 online · 4 offline");

    // While another page shows, a change is stored, not drawn.
    scene.app.show_page("overview");
    ASSERT_TRUE(scene.play({{"frames",
                             {{{"type", "device_update"},
                               {"device", {{"device_id", "pc_studio"}, {"device_type", "pc"}, {"name", "Studio PC"},
                                           {"online", true}, {"last_seen", 1700000000}}}}}}}));
    ASSERT_TRUE(laid_out(scene));
    DeviceCard& studio = *page.cards.at("pc_studio");
    EXPECT_EQ(text_of(tk, studio.name), "Studio Desktop");
    EXPECT_FALSE(pill_online(tk, studio));
    EXPECT_TRUE(studio.model._dirty);
    page.tick();  // the window ticks only the current page; a hidden one draws nothing
    EXPECT_EQ(text_of(tk, studio.name), "Studio Desktop");
    scene.app.show_page("devices");
    EXPECT_EQ(text_of(tk, studio.name), "Studio PC");
    EXPECT_TRUE(pill_online(tk, studio));
    EXPECT_FALSE(studio.model._dirty);
    ASSERT_TRUE(laid_out(scene));
    EXPECT_EQ(page.model->_order, (Ids{"pc_my_pc", "pc_studio", "srv_hub", "ph_old", "ph_pixel"}));
  });
}

TEST(DevicesPage, ScreenshotsAtOneTwoAndThreeColumnsAndEmpty) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_devices());
    DevicesPage& page = devices_page(scene);
    ASSERT_TRUE(laid_out(scene));
    EXPECT_EQ(text_of(tk, page.empty), "No devices are connected to the hub.");
    EXPECT_EQ(text_of(tk, page.counts), "");
    ASSERT_FALSE(scene.screenshot("devices_empty", 1100, 700).empty());

    ASSERT_TRUE(scene.play(load_scene("devices")));
    struct Shot {
      const char* name;
      int width, height, columns;
    };
    for (const Shot& s : {Shot{"devices_1_column", 800, 1000, 1}, Shot{"devices_2_columns", 1200, 900, 2},
                          Shot{"devices_3_columns", 1600, 800, 3}}) {
      ASSERT_FALSE(scene.screenshot(s.name, s.width, s.height).empty());
      ASSERT_TRUE(laid_out(scene));
      EXPECT_EQ(page.model->_cols, s.columns) << s.name;
      ASSERT_FALSE(scene.screenshot(s.name, s.width, s.height).empty());
    }
    page._toggle_pair_bar();
    ASSERT_FALSE(scene.screenshot("devices_pair_bar", 1400, 600).empty());
  });
}

TEST(DevicesPage, RingRenameRemoveAndTheServerPage) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_devices());
    DevicesPage& page = devices_page(scene);
    auto& hub = scene.fx.hub;
    Rest rest;
    rest.install(hub);
    rest.answer("PATCH /api/v1/account/devices/pc_studio", R"({"success":true})");
    rest.answer("DELETE /api/v1/account/devices/ph_old", R"({"success":true})");
    // The phone answers a ring with a request to tap its notification, and
    // takes a quick drop.
    hub.on_frame([&hub](const Json& f) {
      if (f.value("type", "") != "send_to_device") return;
      Json result = {{"success", true}};
      if (f.value("action", "") == "ring_device")
        result = {{"success", true}, {"needs_tap", true}, {"message", "Tap the notification on Pixel 8."}};
      hub.send({{"type", "command_result"}, {"request_id", f["request_id"]}, {"result", result}});
    });
    ASSERT_TRUE(scene.play(load_scene("devices")));
    ASSERT_TRUE(laid_out(scene));
    auto& toasts = scene.fx.toasts;

    tk.call({page.cards.at("ph_pixel")->actions.at("ring").path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return !toasts.empty(); }));
    auto rings = hub.frames_of("send_to_device");
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0]["target_device_id"], "ph_pixel");
    EXPECT_EQ(rings[0]["payload"].dump(), R"({"message":"Find My Phone","duration_sec":15})");
    EXPECT_EQ(toasts.back().kind, "phone");
    EXPECT_EQ(toasts.back().duration, 7);
    EXPECT_EQ(toasts.back().message, "Tap the notification on Pixel 8.");

    // Send link / note hands the dialog's payload on unchanged.
    tk.call({page.cards.at("ph_pixel")->actions.at("quickdrop").path, "invoke"});
    QuickDropDialog& drop = scene.app.quickdrop();
    ASSERT_TRUE(drop.is_open());
    EXPECT_EQ(text_of(tk, drop.heading), "Send to Pixel 8");
    drop.content->set("example.org/docs");
    drop._send();
    ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("send_to_device").size() == 2; }));
    const Json drop_frame = hub.frames_of("send_to_device")[1];
    EXPECT_EQ(drop_frame["action"], "quickdrop");
    EXPECT_EQ(drop_frame["payload"].dump(), R"({"url":"https://example.org/docs","title":"From Pelbo PC"})");
    ASSERT_TRUE(scene.settle([&] { return toasts.back().message == "Sent to Pixel 8."; }));
    EXPECT_EQ(toasts.back().kind, "success");

    // A blank name sends nothing; the prompt says why and stays open.
    DeviceCard& studio = *page.cards.at("pc_studio");
    tk.call({studio.actions.at("rename").path, "invoke"});
    PromptDialog& prompt = page.prompt();
    ASSERT_TRUE(prompt.is_open());
    EXPECT_EQ(text_of(tk, prompt.heading), "Rename Device");
    EXPECT_EQ(tk.call({"wm", "title", prompt.window}), "Rename Device");
    EXPECT_EQ(text_of(tk, prompt.message), "Enter new name for 'Studio Desktop':");
    prompt.input->set("   ");
    prompt._accept();
    EXPECT_TRUE(prompt.is_open());
    prompt.input->set("  Studio PC ");
    prompt._accept();
    ASSERT_TRUE(scene.settle([&] { return text_of(tk, studio.name) == "Studio PC"; }));
    auto patches = requests_to(hub, "PATCH", "/api/v1/account/devices/pc_studio");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].body, R"({"name":"Studio PC","label":"Studio PC"})");
    EXPECT_EQ(toasts.back().title, "Device Renamed");
    EXPECT_EQ(toasts.back().message, "Renamed to 'Studio PC'");

    // Remove asks first; confirming deletes the device and its card goes.
    tk.call({page.cards.at("ph_old")->actions.at("remove").path, "invoke"});
    ConfirmDialog& confirm = scene.app.confirm();
    ASSERT_TRUE(confirm.is_open());
    EXPECT_EQ(text_of(tk, confirm.heading), "Remove Old Galaxy?");
    EXPECT_TRUE(confirm.danger);
    confirm._confirm();
    ASSERT_TRUE(scene.settle([&] { return page.cards.count("ph_old") == 0; }));
    EXPECT_EQ(requests_to(hub, "DELETE", "/api/v1/account/devices/ph_old").size(), 1u);
    EXPECT_EQ(toasts.back().title, "Device Removed");
    EXPECT_EQ(toasts.back().message, "'Old Galaxy' removed.");
    EXPECT_EQ(toasts.back().kind, "info");
    ASSERT_TRUE(laid_out(scene));
    EXPECT_EQ(page.model->_order.size(), 4u);

    tk.call({page.cards.at("srv_hub")->actions.at("server").path, "invoke"});
    EXPECT_EQ(scene.app.current, "server");
  });
}

TEST(DevicesPage, PairingBarApprovesByCode) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_devices());
    DevicesPage& page = devices_page(scene);
    auto& hub = scene.fx.hub;
    auto& toasts = scene.fx.toasts;
    HubSettings settings(hub.ws_url());
    Rest rest;
    rest.install(hub);

    tk.call({page.pair_button->path, "invoke"});
    EXPECT_EQ(tk.call({"winfo", "manager", page.pair_bar->path}), "grid");
    tk.call({page.pair_button->path, "invoke"});
    EXPECT_EQ(tk.call({"winfo", "manager", page.pair_bar->path}), "");
    page._toggle_pair_bar();

    tk.call({page.approve_button->path, "invoke"});
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().title, "Code required");
    EXPECT_TRUE(requests_to(hub, "POST", "/api/v1/pair/approve").empty());

    // A refusal keeps the bar and the code for a correction.
    rest.answer("POST /api/v1/pair/approve", R"({"success":false,"error":"That code has expired."})");
    page.code->set("  abcd-1234 ");
    tk.call({"focus", "-force", page.code->path});
    tk.call({"update"});
    tk.call({"event", "generate", page.code->path, "<Return>"});
    ASSERT_TRUE(scene.settle([&] { return toasts.back().title == "Approval Failed"; }))
        << toasts.back().title << ": " << toasts.back().message;
    auto posts = requests_to(hub, "POST", "/api/v1/pair/approve");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, R"({"code":"ABCD-1234"})");
    EXPECT_EQ(posts[0].headers["authorization"], std::string("Bearer ") + pelbo::testing::TEST_KEY);
    EXPECT_EQ(toasts.back().message, "That code has expired.");
    EXPECT_EQ(page.code->get(), "  abcd-1234 ");
    EXPECT_TRUE(page.pair_shown);

    rest.answer("POST /api/v1/pair/approve", R"({"success":true,"device_name":"Anna's Tablet"})");
    tk.call({page.approve_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return toasts.back().title == "Device Connected"; }));
    EXPECT_EQ(toasts.back().message, "Approved Anna's Tablet successfully!");
    EXPECT_EQ(toasts.back().kind, "success");
    EXPECT_EQ(page.code->get(), "");
    EXPECT_FALSE(page.pair_shown);
    EXPECT_TRUE(page.model->pair_sync.pending());

    // No hub at the address: the failure's own sentence.
    settings.point_at("ws://127.0.0.1:1/ws/devices");
    page._toggle_pair_bar();
    page.code->set("WXYZ-0000");
    tk.call({page.approve_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return toasts.back().title == "Error"; }, 30));
    EXPECT_EQ(toasts.back().message, "Can't reach your Pelbo server (127.0.0.1).");
    EXPECT_TRUE(page.pair_shown);
  });
}
