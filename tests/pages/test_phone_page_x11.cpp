#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <optional>

#include "app_window/app.h"
#include "app_window/pages/phone_page.h"
#include "config.h"
#include "support/engine_run.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/scoped_setting.h"
#include "support/temp_dir.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::load_scene;
using pelbo::testing::PageScene;
using pelbo::testing::SceneOptions;
using pelbo::testing::ScopedSetting;
using pelbo::testing::TempDir;
using pelbo::testing::with_interp;

namespace {

SceneOptions on_phone() {
  SceneOptions o;
  o.show = "phone";
  return o;
}

PhonePage& phone_page(PageScene& s) { return dynamic_cast<PhonePage&>(*s.app.page("phone")); }

std::string text_of(tk::Interp& tk, const std::string& widget) { return tk.call({widget, "cget", "-text"}); }
bool disabled(tk::Interp& tk, const std::string& widget) { return tk.call({widget, "instate", "disabled"}) == "1"; }

Json notifications(int count, const std::string& first_title = "Note") {
  Json items = Json::array();
  for (int i = 0; i < count; ++i)
    items.push_back({{"app", "Mail"},
                     {"title", i == count - 1 ? first_title : "Note " + std::to_string(i)},
                     {"text", "Body of note " + std::to_string(i)},
                     {"time", 1699999000 + i}});
  return items;
}

// The phone app on the hub's side: answers each action at once, or holds
// the answers for a device until the test lets them go.
class ScriptedPhone {
 public:
  explicit ScriptedPhone(pelbo::testing::TestHub& hub) : hub_(hub) {
    hub.on_frame([this](const Json& f) {
      if (!f.is_object() || f.value("type", "") != "send_to_device") return;
      const std::string target = f.value("target_device_id", "");
      Json result = {{"success", true}};
      {
        std::lock_guard lock(mutex_);
        if (f.value("action", "") == "phone_notifications") {
          auto it = lists_.find(target);
          result["notifications"] = it == lists_.end() ? Json::array() : it->second;
        }
        if (held_.count(target)) {
          waiting_.push_back({f["request_id"], result});
          return;
        }
      }
      hub_.send({{"type", "command_result"}, {"request_id", f["request_id"]}, {"result", result}});
    });
  }
  void list(const std::string& device, Json items) {
    std::lock_guard lock(mutex_);
    lists_[device] = std::move(items);
  }
  void hold(const std::string& device) {
    std::lock_guard lock(mutex_);
    held_.insert(device);
  }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }
  void release() {
    std::vector<std::pair<Json, Json>> out;
    {
      std::lock_guard lock(mutex_);
      out.swap(waiting_);
      held_.clear();
    }
    for (auto& [id, result] : out) hub_.send({{"type", "command_result"}, {"request_id", id}, {"result", result}});
  }

 private:
  pelbo::testing::TestHub& hub_;
  std::mutex mutex_;
  std::map<std::string, Json> lists_;
  std::set<std::string> held_;
  std::vector<std::pair<Json, Json>> waiting_;
};

std::vector<Json> actions_named(pelbo::testing::TestHub& hub, const std::string& action) {
  std::vector<Json> out;
  for (const Json& f : hub.frames_of("send_to_device"))
    if (f.value("action", "") == action) out.push_back(f);
  return out;
}

// The window's hub calls pointed at the test hub with the test key.
class HubSettings {
 public:
  explicit HubSettings(const std::string& url) {
    url_.emplace("PELBO_SERVER_URL", url);
    config::config().reload();
    config::config().set_token(pelbo::testing::TEST_KEY);
  }
  ~HubSettings() {
    url_.reset();
    config::config().reload();
    config::config().set_token(saved_token_);
  }

 private:
  std::string saved_token_ = config::TOKEN();
  std::optional<ScopedSetting> url_;
};

}  // namespace

TEST(PhonePage, FollowsOnePhoneAndMovesWhenItGoesOffline) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_phone());
    auto& hub = scene.fx.hub;
    ScriptedPhone phone(hub);
    phone.list("ph_pixel", notifications(35, "[exec touch x]"));
    phone.list("ph_galaxy", notifications(2));
    PhonePage& page = phone_page(scene);
    ASSERT_TRUE(page.built);
    ASSERT_TRUE(scene.play(load_scene("phone")));
    ASSERT_TRUE(scene.settle([&] { return page.notes->shown() == 20; }));
    EXPECT_EQ(page.phone_id(), "ph_pixel");
    EXPECT_EQ(text_of(tk, page.name), "Pixel 8");
    EXPECT_EQ(text_of(tk, page.model_line), "Pixel 8 \xC2\xB7 Android 14");
    EXPECT_EQ(text_of(tk, page.tiles.at("battery").value), "30%");
    EXPECT_EQ(tk.call({page.tiles.at("battery").value, "cget", "-foreground"}), AMBER);
    EXPECT_EQ(text_of(tk, page.tiles.at("storage").value), "100.0 GB free");
    EXPECT_EQ(text_of(tk, page.tiles.at("network").sub), "64 ms to the hub");
    EXPECT_EQ(text_of(tk, page.volume_value), "40%");
    EXPECT_FALSE(disabled(tk, page.buttons.at("ring").path));
    // The newest row is the one titled like a Tcl command: shown as written.
    EXPECT_EQ(page.notes->item_text(0, "title"), "[exec touch x]");
    EXPECT_EQ(page.notes->item_text(0, "app"), "Mail");
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(std::filesystem::exists(scene.fx.home.path() / "x"));
    const std::size_t fetched = actions_named(hub, "phone_notifications").size();
    EXPECT_EQ(fetched, 1u);

    // The other phone reports more recently: the page stays.
    ASSERT_TRUE(scene.play({{"frames",
                             {{{"type", "device_update"},
                               {"device", {{"device_id", "ph_galaxy"}, {"device_type", "mobile"},
                                           {"name", "Galaxy S23"}, {"online", true}, {"last_seen", 1700000500}}}}}}}));
    EXPECT_EQ(page.phone_id(), "ph_pixel");
    // The tray's ring goes to the phone the page follows, not the likelier one.
    scene.app.ring_phone();
    ASSERT_TRUE(hub.wait_until([&] { return !actions_named(hub, "ring_device").empty(); }));
    EXPECT_EQ(actions_named(hub, "ring_device")[0]["target_device_id"], "ph_pixel");

    // A refresh whose answer is held, then the followed phone goes
    // offline: the page moves, the list empties and waits.
    phone.hold("ph_pixel");
    tk.call({page.buttons.at("refresh").path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return phone.waiting() == 1; }));
    ASSERT_TRUE(scene.play({{"frames",
                             {{{"type", "device_update"},
                               {"device", {{"device_id", "ph_pixel"}, {"device_type", "mobile"}, {"name", "Pixel 8"},
                                           {"online", false}, {"last_seen", 1699999998}}}}}}}));
    EXPECT_EQ(page.phone_id(), "ph_galaxy");
    EXPECT_EQ(page.notes->shown(), 0u);
    EXPECT_EQ(page.notes->empty_text(), "Loading notifications\xE2\x80\xA6");
    EXPECT_EQ(text_of(tk, page.name), "Galaxy S23");
    // The late answer for the old phone is dropped.
    phone.release();
    ASSERT_TRUE(scene.settle([&] { return !page.model->_notif_busy; }));
    EXPECT_EQ(page.notes->shown(), 0u);
    // The next re-read fetches the new phone's list.
    ASSERT_TRUE(scene.play({{"frames",
                             {{{"type", "device_update"},
                               {"device", {{"device_id", "ph_galaxy"}, {"device_type", "mobile"},
                                           {"name", "Galaxy S23"}, {"online", true}, {"last_seen", 1700000600}}}}}}}));
    ASSERT_TRUE(scene.settle([&] { return page.notes->shown() == 2; }));
    EXPECT_EQ(actions_named(hub, "phone_notifications").back()["target_device_id"], "ph_galaxy");
  });
}

TEST(PhonePage, HubLossKeepsTheTilesAndDisablesEveryControl) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_phone());
    ScriptedPhone phone(scene.fx.hub);
    PhonePage& page = phone_page(scene);
    ASSERT_TRUE(scene.play(load_scene("phone")));
    ASSERT_FALSE(disabled(tk, page.fields.at("send").path));
    ASSERT_TRUE(scene.fx.hub.drop());
    ASSERT_TRUE(scene.settle([&] { return !scene.app.node->connected() && page.ready == false; }));
    const std::string pill = "\xE2\x97\x8F  Hub offline";
    EXPECT_EQ(tk.call({"winfo", "manager", page.pills.at(pill).path}), "grid");
    EXPECT_EQ(text_of(tk, page.presence).rfind("Last known: ", 0), 0u);
    EXPECT_EQ(text_of(tk, page.tiles.at("battery").value), "30%");
    EXPECT_EQ(text_of(tk, page.banner_text), "This PC isn't connected to the hub \xE2\x80\x94 reconnecting\xE2\x80\xA6");
    EXPECT_TRUE(page.banner_on);
    for (const auto& [key, button] : page.buttons) EXPECT_TRUE(disabled(tk, button.path)) << key;
    for (const auto& [key, field] : page.fields) EXPECT_TRUE(disabled(tk, field.path)) << key;
    // The volume slider too: a press and a drag move nothing and send nothing.
    EXPECT_FALSE(page.volume->enabled());
    const double level = page.volume->get();
    const std::string shown = text_of(tk, page.volume_value);
    const std::size_t toasts = scene.fx.toasts.size();
    tk.call({"event", "generate", page.volume->path, "<ButtonPress-1>", "-x", 4, "-y", 10});
    tk.call({"event", "generate", page.volume->path, "<B1-Motion>", "-x", 150, "-y", 10});
    EXPECT_EQ(page.volume->get(), level);
    EXPECT_EQ(text_of(tk, page.volume_value), shown);
    EXPECT_FALSE(page.model->_vol_job.pending());  // no send (and no toast) to come
    EXPECT_EQ(scene.fx.toasts.size(), toasts);
    EXPECT_TRUE(actions_named(scene.fx.hub, "phone_volume").empty());
    // The faded controls, icons and slider, as they show.
    ASSERT_FALSE(scene.screenshot("phone_hub_offline", 1200, 1100).empty());
    // Ring anyway: refused with the pop-up.
    page.model->ring();
    ASSERT_FALSE(scene.fx.toasts.empty());
    EXPECT_EQ(scene.fx.toasts.back().message, "This PC isn't connected to the hub right now.");
  });
}

TEST(PhonePage, SendsAFileAndTheClipboard) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_phone());
    auto& hub = scene.fx.hub;
    ScriptedPhone phone(hub);
    HubSettings settings(hub.ws_url());
    hub.set_rest_handler([](const pelbo::testing::RecordedRequest& r) {
      pelbo::testing::RestAnswer a;
      if (r.target.rfind("/api/v1/files?", 0) != 0) a.status = 404;
      a.body = R"({"id":"f1"})";
      return a;
    });
    PhonePage& page = phone_page(scene);
    ASSERT_TRUE(scene.play(load_scene("phone")));

    TempDir dir;
    const std::filesystem::path file = dir.path() / "notes.txt";
    std::ofstream(file, std::ios::binary) << "hello phone";
    std::string asked;
    page.pick_file = [&](const std::string& title) -> std::optional<std::string> {
      asked = title;
      return file.string();
    };
    tk.call({page.buttons.at("file").path, "invoke"});
    EXPECT_EQ(asked, "Send a file to Pixel 8");
    ASSERT_TRUE(scene.settle([&] { return scene.fx.toasts.size() >= 2; }));
    EXPECT_EQ(scene.fx.toasts[0].message, "Sending notes.txt\xE2\x80\xA6");
    EXPECT_EQ(scene.fx.toasts[1].title, "Send file");
    EXPECT_EQ(scene.fx.toasts[1].kind, "success") << scene.fx.toasts[1].message;
    EXPECT_EQ(scene.fx.toasts[1].message, "Sent notes.txt.");
    std::optional<pelbo::testing::RecordedRequest> upload;
    for (const auto& r : hub.requests())
      if (r.method == "POST" && r.target.rfind("/api/v1/files?target=phone", 0) == 0) upload = r;
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->headers["content-type"].rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_NE(upload->body.find("filename=\"notes.txt\""), std::string::npos);
    EXPECT_NE(upload->body.find("hello phone"), std::string::npos);

    tk.call({"clipboard", "clear"});
    tk.call({"clipboard", "append", "  from the PC \xE2\x9C\x93"});
    tk.call({page.buttons.at("clipboard").path, "invoke"});
    ASSERT_TRUE(hub.wait_until([&] { return !actions_named(hub, "set_clipboard").empty(); }));
    const Json sent = actions_named(hub, "set_clipboard")[0];
    EXPECT_EQ(sent["target_device_id"], "ph_pixel");
    EXPECT_EQ(sent["payload"].dump(), R"({"text":"  from the PC ✓"})");
    ASSERT_TRUE(scene.settle([&] { return scene.fx.toasts.back().message == "Copied to the phone's clipboard."; }));
  });
}

TEST(PhonePage, Screenshots) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_phone());
    PhonePage& page = phone_page(scene);
    ASSERT_FALSE(scene.screenshot("phone_none", 1200, 900).empty());
    EXPECT_EQ(text_of(tk, page.name), "No phone connected");
    EXPECT_EQ(page.notes->empty_text(), "Connect your phone to see its notifications here.");
    ScriptedPhone phone(scene.fx.hub);
    phone.list("ph_pixel", notifications(6, "Dinner at 8?"));
    ASSERT_TRUE(scene.play(load_scene("phone")));
    ASSERT_TRUE(scene.settle([&] { return page.notes->shown() == 6; }));
    // The same answer again rewrites no canvas text.
    const long long writes = page.notes->writes();
    const auto version = page.model->_notif_version;
    tk.call({page.buttons.at("refresh").path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return page.model->_notif_version > version; }));
    EXPECT_EQ(page.notes->writes(), writes);
    EXPECT_EQ(page.notes->item_text(0, "title"), "Dinner at 8?");
    struct Shot {
      const char* name;
      int width, cols, tile_cols;
    };
    for (const Shot& s : {Shot{"phone_639", 639, 1, 2}, Shot{"phone_700", 700, 1, 4}, Shot{"phone_1200", 1200, 2, 4}}) {
      // The window's width less the sidebar is the page's; widen so that the
      // page itself gets the named width.
      const int sidebar = std::stoi(tk.call({"winfo", "width", "."})) -
                          std::stoi(tk.call({"winfo", "width", page.scroll->path}));
      ASSERT_FALSE(scene.screenshot(s.name, s.width + std::max(0, sidebar), 1100).empty());
      ASSERT_TRUE(scene.settle([&] { return page.cols == s.cols; }, 3)) << s.name << " " << page.cols;
      EXPECT_EQ(page.tile_cols, s.tile_cols) << s.name;
      ASSERT_FALSE(scene.screenshot(s.name, s.width + std::max(0, sidebar), 1100).empty());
    }
  });
}
