// A private session bus for the tray's tests, with a small stand-in for the
// desktop's side of the tray: a watcher (org.kde.StatusNotifierWatcher)
// that records the items registering with it and the signals they send, and
// a client that reads an item's properties and menu and clicks its items.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/rgba_image.h"
#include "support/child_process.h"

struct sd_bus;

namespace pelbo::testing {

// One node of a dbusmenu layout; property values written as text ("true",
// "1", the label itself).
struct MenuNode {
  int id = 0;
  std::map<std::string, std::string> props;
  std::vector<MenuNode> children;

  // The property's text; empty when the item lacks it.
  std::string prop(const std::string& key) const {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
  }
};

struct ItemToolTip {
  std::string title;
  std::string text;
};

class StatusNotifierHost {
 public:
  // Starts dbus-daemon; with a watcher unless told otherwise. Check ok().
  explicit StatusNotifierHost(bool with_watcher = true);
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  bool ok() const { return client_ != nullptr; }
  const std::string& address() const { return address_; }

  // The bus name of the first item that registered; none after `timeout_sec`.
  std::optional<std::string> wait_for_item(double timeout_sec = 10);
  // Waits until `member` (NewIcon, NewToolTip, LayoutUpdated, …) was seen
  // `count` times in all.
  bool wait_for_signal(const std::string& member, int count, double timeout_sec = 10);
  int signal_count(const std::string& member);

  // Calls on the item (`service`), from the test's own connection.
  std::optional<std::string> string_property(const std::string& service, const std::string& name);
  // IconPixmap as size → picture (RGBA).
  std::map<int, RgbaImage> icon_pixmaps(const std::string& service);
  std::optional<ItemToolTip> tooltip(const std::string& service);
  std::optional<MenuNode> layout(const std::string& service);
  // GetGroupProperties of `ids`: the nodes answered, without children.
  std::vector<MenuNode> group_properties(const std::string& service, const std::vector<int>& ids);
  bool menu_event(const std::string& service, int id, const std::string& event);
  bool activate(const std::string& service);
  bool has_owner(const std::string& name);
  // The watcher leaves the bus and comes back, as when the panel restarts.
  void restart_watcher();
  // Waits until items registered `count` times in all.
  bool wait_for_registrations(int count, double timeout_sec = 10);

 private:
  void serve();

  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  sd_bus* watcher_ = nullptr;
  sd_bus* client_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
  std::map<std::string, int> signals_;

  friend struct HostAccess;
};

}  // namespace pelbo::testing
