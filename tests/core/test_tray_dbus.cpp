// The tray icon on Linux: a StatusNotifierItem on a private session bus,
// seen from a stand-in for the desktop's watcher and panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "imaging/codec.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "tray.h"

using namespace pelbo;
using namespace pelbo::testing;

namespace {

// A dispatcher that records the names of the actions it was handed.
class Recorder {
 public:
  TrayActions actions() {
    TrayActions a;
    for (const char* name : {"open", "dashboard", "call", "quit", "toggle_voice"})
      a.actions[name] = [this, name = std::string(name)] { record(name); };
    a.predicates["voice_enabled"] = [] { return true; };
    return a;
  }
  TrayIcon::Dispatcher dispatcher() {
    return [this](std::function<void()> fn) { fn(); };
  }
  bool wait_for(const std::string& name) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(seen_.begin(), seen_.end(), name) != seen_.end();
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void record(const std::string& name) {
    std::lock_guard lock(mutex_);
    seen_.push_back(name);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

class TrayBusTest : public ::testing::Test {
 protected:
  void start_bus(bool with_watcher) {
    host_ = std::make_unique<StatusNotifierHost>(with_watcher);
    ASSERT_TRUE(host_->ok()) << "dbus-daemon did not start (package dbus)";
    env_.set("DBUS_SESSION_BUS_ADDRESS", host_->address());
    env_.set("HOME", home_.path().string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
  }

  static const MenuNode* child(const MenuNode& root, const std::string& label) {
    for (const auto& c : root.children)
      if (c.prop("label") == label) return &c;
    return nullptr;
  }
  // The child lives in the root: a temporary root is refused.
  static const MenuNode* child(const MenuNode&& root, const std::string& label) = delete;

  // Saves the pictures the panel received, to be looked at beside the logo.
  void save_pixmaps(const std::map<int, RgbaImage>& pixmaps, const std::string& state) {
    std::filesystem::path dir = std::filesystem::path(PELBO_GALLERY_DIR) / "tray";
    std::filesystem::create_directories(dir);
    for (int size : {22, 64}) {
      auto it = pixmaps.find(size);
      ASSERT_NE(it, pixmaps.end()) << size;
      std::ofstream(dir / ("tray_" + state + "_" + std::to_string(size) + ".png"), std::ios::binary)
          << encode_png(it->second);
    }
  }

  TempDir home_;
  ScopedEnv env_;
  std::unique_ptr<StatusNotifierHost> host_;
  Recorder recorder_;
};

TEST_F(TrayBusTest, TheItemRegistersAndShowsItsStateAndMenu) {
  start_bus(true);
  TrayIcon icon(recorder_.dispatcher(), recorder_.actions(), "hub.example");
  ASSERT_TRUE(icon.available());
  ASSERT_TRUE(icon.start());
  EXPECT_TRUE(icon.running());
  auto service = host_->wait_for_item();
  ASSERT_TRUE(service);

  EXPECT_EQ(host_->string_property(*service, "Id"), "ZavirOV");
  EXPECT_EQ(host_->string_property(*service, "Category"), "ApplicationStatus");
  EXPECT_EQ(host_->string_property(*service, "Status"), "Active");
  auto tip = host_->tooltip(*service);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->title, "Pelbo PC — Connecting…");
  EXPECT_EQ(tip->text, "hub.example");

  auto pixmaps = host_->icon_pixmaps(*service);
  std::vector<int> sizes;
  for (const auto& [size, image] : pixmaps) sizes.push_back(size);
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
  // The amber dot sits in the lower right corner.
  const uint8_t* dot = pixmaps[64].at(52, 52);
  EXPECT_GT(dot[0], 200);
  EXPECT_GT(dot[1], 120);
  EXPECT_LT(dot[2], 60);
  save_pixmaps(pixmaps, "connecting");

  auto layout = host_->layout(*service);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->prop("children-display"), "submenu");
  ASSERT_EQ(layout->children.size(), 20u);
  const MenuNode& header = layout->children[0];
  EXPECT_EQ(header.prop("label"), "Connecting to hub.example…");
  EXPECT_EQ(header.prop("enabled"), "false");
  int separators = 0;
  for (const auto& c : layout->children) separators += c.prop("type") == "separator";
  EXPECT_EQ(separators, 4);
  const MenuNode* voice = child(*layout, "\"Hey Pelbo\" (wake word)");
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->prop("toggle-type"), "checkmark");
  EXPECT_EQ(voice->prop("toggle-state"), "1");
  const MenuNode* autostart = child(*layout, "Start with Windows");
  ASSERT_TRUE(autostart);
  EXPECT_EQ(autostart->prop("toggle-state"), "0");
  EXPECT_EQ(child(*layout, "Quit Pelbo")->prop("enabled"), "true");

  const MenuNode* dashboard = child(*layout, "Web dashboard");
  ASSERT_TRUE(dashboard);
  // Properties of a few items, ids of no item left out.
  auto group = host_->group_properties(*service, {header.id, voice->id, 999});
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].prop("label"), "Connecting to hub.example…");
  EXPECT_EQ(group[1].prop("toggle-state"), "1");
  ASSERT_TRUE(host_->menu_event(*service, dashboard->id, "clicked"));
  EXPECT_TRUE(recorder_.wait_for("dashboard"));
  ASSERT_TRUE(host_->activate(*service));
  EXPECT_TRUE(recorder_.wait_for("open"));
  // Events for the header, for no item at all and other than a click do nothing.
  EXPECT_TRUE(host_->menu_event(*service, header.id, "clicked"));
  EXPECT_TRUE(host_->menu_event(*service, 999, "clicked"));
  EXPECT_TRUE(host_->menu_event(*service, dashboard->id, "hovered"));
  EXPECT_TRUE(host_->layout(*service));  // a round trip: the events above were handled
  EXPECT_EQ(recorder_.seen(), (std::vector<std::string>{"dashboard", "open"}));

  // The panel restarts: the item registers again.
  host_->restart_watcher();
  EXPECT_TRUE(host_->wait_for_registrations(2));

  icon.stop();
  EXPECT_FALSE(icon.running());
  EXPECT_FALSE(host_->has_owner(*service));
  icon.stop();
}

TEST_F(TrayBusTest, StatusSendsNewIconAndTooltip) {
  start_bus(true);
  TrayIcon icon(recorder_.dispatcher(), recorder_.actions(), "hub.example");
  ASSERT_TRUE(icon.start());
  auto service = host_->wait_for_item();
  ASSERT_TRUE(service);

  icon.set_status("unauthorized");
  ASSERT_TRUE(host_->wait_for_signal("NewIcon", 1));
  ASSERT_TRUE(host_->wait_for_signal("NewToolTip", 1));
  ASSERT_TRUE(host_->wait_for_signal("LayoutUpdated", 1));
  auto pixmaps = host_->icon_pixmaps(*service);
  const uint8_t* dot = pixmaps[64].at(52, 52);
  EXPECT_GT(dot[0], 200);
  EXPECT_LT(dot[1], 100);
  EXPECT_LT(dot[2], 100);
  save_pixmaps(pixmaps, "offline");
  EXPECT_EQ(host_->tooltip(*service)->title, "Pelbo PC — Offline");
  EXPECT_EQ(host_->layout(*service)->children[0].prop("label"), "Offline · retrying automatically");

  icon.set_status("online", 38);
  ASSERT_TRUE(host_->wait_for_signal("NewIcon", 2));
  ASSERT_TRUE(host_->wait_for_signal("NewToolTip", 2));
  EXPECT_EQ(host_->tooltip(*service)->title, "Pelbo PC — Online · 38 ms");
  save_pixmaps(host_->icon_pixmaps(*service), "online");

  // Start with Windows from the menu: the entry is written on the tray thread.
  auto layout = host_->layout(*service);
  const MenuNode* autostart = child(*layout, "Start with Windows");
  ASSERT_TRUE(autostart);
  ASSERT_TRUE(host_->menu_event(*service, autostart->id, "clicked"));
  ASSERT_TRUE(host_->wait_for_signal("LayoutUpdated", 3));
  auto updated = host_->layout(*service);
  EXPECT_EQ(child(*updated, "Start with Windows")->prop("toggle-state"), "1");
  EXPECT_TRUE(autostart::is_enabled());
  icon.stop();
}

TEST_F(TrayBusTest, WithoutAWatcherThereIsNoTray) {
  start_bus(false);
  TrayIcon icon(recorder_.dispatcher(), recorder_.actions(), "hub.example");
  EXPECT_FALSE(icon.available());
  EXPECT_FALSE(icon.start());
  EXPECT_FALSE(icon.running());
  icon.stop();
}

TEST_F(TrayBusTest, WithoutABusThereIsNoTray) {
  env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.path() / "no-bus").string());
  env_.set("XDG_RUNTIME_DIR", home_.path().string());
  TrayIcon icon(recorder_.dispatcher(), recorder_.actions());
  EXPECT_FALSE(icon.available());
  EXPECT_FALSE(icon.start());
}

}  // namespace
