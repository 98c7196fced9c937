// The tray icon on Linux: a StatusNotifierItem with a com.canonical.dbusmenu
// menu on the session bus. All bus work happens on "pelbo-tray"; other
// threads queue their changes and wake it through an eventfd.
#include "platform/tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/thread.h"

namespace pelbo::platform {

namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
// The sizes a panel picks from.
constexpr int PIXMAP_SIZES[] = {16, 22, 24, 32, 48, 64};

bool watcher_present(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int has_owner = 0;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", WATCHER_NAME);
  if (r >= 0) r = sd_bus_message_read(reply, "b", &has_owner);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0 && has_owner;
}

struct Changes {
  std::optional<TrayImage> image;
  std::optional<std::string> tooltip;
  std::optional<TrayMenu> menu;
  bool stop = false;
};

struct Tray {
  // Owned by the tray thread once it runs.
  sd_bus* bus = nullptr;
  sd_bus_slot* item_slot = nullptr;
  sd_bus_slot* watch_slot = nullptr;
  std::string service;
  sd_bus_slot* menu_slot = nullptr;
  TrayContent content;
  std::uint32_t revision = 1;
  int wake_fd = -1;

  std::mutex mutex;
  std::condition_variable ended_cv;
  Changes pending;
  bool ended = false;
  std::thread::id loop_thread;
  std::atomic<bool> running{false};

  void wake() {
    std::uint64_t one = 1;
    if (wake_fd >= 0 && ::write(wake_fd, &one, sizeof one) < 0) {
      // Already woken: the counter is full.
    }
  }

  ~Tray() {
    sd_bus_slot_unref(item_slot);
    sd_bus_slot_unref(menu_slot);
    sd_bus_slot_unref(watch_slot);
    sd_bus_flush_close_unref(bus);
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

Tray* tray_of(void* userdata) { return static_cast<Tray*>(userdata); }

// An item's id on the bus is its index in the menu plus one; 0 is the root.
const TrayMenuItem* item_by_id(const Tray& tray, int id) {
  if (id < 1 || id > int(tray.content.menu.size())) return nullptr;
  return &tray.content.menu[size_t(id - 1)];
}

const TrayMenuItem* default_item(const Tray& tray) {
  for (const auto& item : tray.content.menu)
    if (item.is_default && !item.separator) return &item;
  return nullptr;
}

// Both point into the tray's menu, so neither takes a temporary tray.
const TrayMenuItem* item_by_id(const Tray&& tray, int id) = delete;
const TrayMenuItem* default_item(const Tray&& tray) = delete;

void run_choice(const TrayMenuItem* item) {
  if (!item || item->separator || !item->enabled || !item->on_choice) return;
  try {
    item->on_choice();
  } catch (...) {
    log_line("[-] Tray: a menu handler failed");
  }
}

// --- StatusNotifierItem ---

int append_pixmaps(sd_bus_message* m, const TrayImage& image) {
  int r = sd_bus_message_open_container(m, 'a', "(iiay)");
  for (int size : PIXMAP_SIZES) {
    const TrayPixmap* best = nullptr;
    for (const auto& p : image)
      if (p.size == size) best = &p;
    if (!best || r < 0) continue;
    // ARGB32 in network byte order: A, R, G, B for each pixel.
    std::vector<std::uint8_t> argb(best->rgba.size());
    for (size_t i = 0; i + 3 < best->rgba.size(); i += 4) {
      argb[i] = best->rgba[i + 3];
      argb[i + 1] = best->rgba[i];
      argb[i + 2] = best->rgba[i + 1];
      argb[i + 3] = best->rgba[i + 2];
    }
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(m, "ii", size, size);
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', argb.data(), argb.size());
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int item_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
  Tray& tray = *tray_of(userdata);
  std::string name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", tray.content.id.c_str());
  if (name == "Title") return sd_bus_message_append(reply, "s", tray.content.title.c_str());
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "IconName") return sd_bus_message_append(reply, "s", "");
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", MENU_PATH);
  if (name == "IconPixmap") return append_pixmaps(reply, tray.content.image);
  if (name == "ToolTip") {
    // Icon name, icon pixmaps, title and text: the tooltip's first line is
    // its title, the rest its text.
    std::string tip = tray.content.tooltip;
    auto nl = tip.find('\n');
    std::string title = tip.substr(0, nl);
    std::string body = nl == std::string::npos ? std::string() : tip.substr(nl + 1);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = sd_bus_message_append(reply, "a(iiay)", 0);
    if (r >= 0) r = sd_bus_message_append(reply, "ss", title.c_str(), body.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  return -ENOENT;
}

int item_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
  run_choice(default_item(*tray_of(userdata)));
  return sd_bus_reply_method_return(m, nullptr);
}

int item_ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, nullptr); }

const sd_bus_vtable ITEM_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", item_property, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", item_property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", item_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", item_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// --- com.canonical.dbusmenu ---

int append_item_properties(sd_bus_message* m, const TrayMenuItem* item) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  auto entry = [&](const char* key, const char* type, auto... values) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0) r = sd_bus_message_append(m, type, values...);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  };
  if (!item) {
    entry("children-display", "s", "submenu");
  } else if (item->separator) {
    entry("type", "s", "separator");
  } else {
    entry("label", "s", item->text.c_str());
    entry("enabled", "b", int(item->enabled));
    if (item->checkable) {
      entry("toggle-type", "s", "checkmark");
      entry("toggle-state", "i", item->checked ? 1 : 0);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// One node of the layout: (id, properties, children as variants).
int append_node(sd_bus_message* m, const Tray& tray, int id, int depth) {
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(m, "i", id);
  if (r >= 0) r = append_item_properties(m, id == 0 ? nullptr : item_by_id(tray, id));
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  if (id == 0 && depth != 0) {
    for (int child = 1; r >= 0 && child <= int(tray.content.menu.size()); ++child) {
      r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
      if (r >= 0) r = append_node(m, tray, child, 0);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int menu_get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  Tray& tray = *tray_of(userdata);
  int parent = 0, depth = -1;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  if (parent != 0 && !item_by_id(tray, parent))
    return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "No such menu item");
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "u", tray.revision);
  if (r >= 0) r = append_node(reply, tray, parent, depth);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int menu_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Tray& tray = *tray_of(userdata);
  std::vector<int> ids;
  int r = sd_bus_message_enter_container(m, 'a', "i");
  int id;
  while (r >= 0 && (r = sd_bus_message_read(m, "i", &id)) > 0) ids.push_back(id);
  if (r < 0) return r;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (int one : ids) {
    if (one != 0 && !item_by_id(tray, one)) continue;
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", one);
    if (r >= 0) r = append_item_properties(reply, one == 0 ? nullptr : item_by_id(tray, one));
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Any client of the bus may send events: a handler only runs the choice of
// an item of the current layout, and only for a click.
int menu_event(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Tray& tray = *tray_of(userdata);
  int id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &event);
  if (r < 0) return r;
  if (event && std::string(event) == "clicked") run_choice(item_by_id(tray, id));
  return sd_bus_reply_method_return(m, nullptr);
}

int menu_about_to_show(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }

int menu_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                  sd_bus_error*) {
  std::string name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  if (name == "IconThemePath") return sd_bus_message_append(reply, "as", 0);
  return -ENOENT;
}

const sd_bus_vtable MENU_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", menu_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", menu_get_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", menu_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END};

// A new watcher (the panel was started again): the item registers anew.
int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Tray& tray = *tray_of(userdata);
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (std::string(name) != WATCHER_NAME || !new_owner || !*new_owner) return 0;
  sd_bus_call_method_async(tray.bus, nullptr, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                           nullptr, nullptr, "s", tray.service.c_str());
  return 0;
}

// --- the loop on "pelbo-tray" ---

// Applies queued changes; false once stop was asked for.
bool apply_changes(Tray& tray) {
  Changes changes;
  {
    std::lock_guard lock(tray.mutex);
    std::swap(changes, tray.pending);
  }
  if (changes.image) {
    tray.content.image = std::move(*changes.image);
    sd_bus_emit_signal(tray.bus, ITEM_PATH, ITEM_INTERFACE, "NewIcon", "");
  }
  if (changes.tooltip) {
    tray.content.tooltip = std::move(*changes.tooltip);
    sd_bus_emit_signal(tray.bus, ITEM_PATH, ITEM_INTERFACE, "NewToolTip", "");
  }
  if (changes.menu) {
    tray.content.menu = std::move(*changes.menu);
    ++tray.revision;
    sd_bus_emit_signal(tray.bus, MENU_PATH, MENU_INTERFACE, "LayoutUpdated", "ui", tray.revision, 0);
  }
  return !changes.stop;
}

void run_loop(const std::shared_ptr<Tray>& tray) {
  {
    std::lock_guard lock(tray->mutex);
    tray->loop_thread = std::this_thread::get_id();
  }
  for (;;) {
    int r;
    while ((r = sd_bus_process(tray->bus, nullptr)) > 0) {
    }
    if (r < 0) {
      log_line("[-] Tray: the session bus went away");
      break;
    }
    if (!apply_changes(*tray)) break;
    sd_bus_flush(tray->bus);
    pollfd fds[2] = {{sd_bus_get_fd(tray->bus), short(sd_bus_get_events(tray->bus)), 0},
                     {tray->wake_fd, POLLIN, 0}};
    std::uint64_t usec = 0;
    int timeout_ms = -1;
    if (sd_bus_get_timeout(tray->bus, &usec) > 0 && usec != UINT64_MAX) timeout_ms = 100;
    ::poll(fds, 2, timeout_ms);
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      if (::read(tray->wake_fd, &count, sizeof count) < 0) {
        // Nothing to read after all.
      }
    }
  }
  // Leaving the bus drops the item from the watcher and the panel.
  sd_bus_slot_unref(tray->item_slot);
  sd_bus_slot_unref(tray->menu_slot);
  sd_bus_slot_unref(tray->watch_slot);
  tray->item_slot = tray->menu_slot = tray->watch_slot = nullptr;
  sd_bus_flush_close_unref(tray->bus);
  tray->bus = nullptr;
  tray->content.menu.clear();  // the handlers hold the icon's state
  std::lock_guard lock(tray->mutex);
  tray->ended = true;
  tray->running = false;
  tray->ended_cv.notify_all();
}

class LinuxTray final : public TrayBackend {
 public:
  bool available() override {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    bool present = watcher_present(bus);
    sd_bus_flush_close_unref(bus);
    return present;
  }

  bool start(TrayContent content) override {
    if (tray_) return false;
    auto tray = std::make_shared<Tray>();
    tray->content = std::move(content);
    if (sd_bus_open_user(&tray->bus) < 0) return false;
    static std::atomic<int> serial{0};
    tray->service = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const std::string& service = tray->service;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_request_name(tray->bus, service.c_str(), 0);
    if (r >= 0) r = sd_bus_add_object_vtable(tray->bus, &tray->item_slot, ITEM_PATH, ITEM_INTERFACE, ITEM_VTABLE,
                                             tray.get());
    if (r >= 0) r = sd_bus_add_object_vtable(tray->bus, &tray->menu_slot, MENU_PATH, MENU_INTERFACE, MENU_VTABLE,
                                             tray.get());
    if (r >= 0)
      r = sd_bus_match_signal(tray->bus, &tray->watch_slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameOwnerChanged", on_owner_changed, tray.get());
    if (r >= 0)
      r = sd_bus_call_method(tray->bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem", &error,
                             nullptr, "s", service.c_str());
    if (r < 0) {
      log_line(std::string("[-] Tray: no status notifier watcher answered: ") +
               (error.message ? error.message : "bus error"));
      sd_bus_error_free(&error);
      return false;
    }
    tray->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (tray->wake_fd < 0) return false;
    tray->running = true;
    tray_ = tray;
    spawn_thread("pelbo-tray", [tray] { run_loop(tray); }).detach();
    return true;
  }

  bool running() const override { return tray_ && tray_->running; }

  void set_image(TrayImage image) override {
    change([&](Changes& c) { c.image = std::move(image); });
  }
  void set_tooltip(std::string tooltip) override {
    change([&](Changes& c) { c.tooltip = std::move(tooltip); });
  }
  void set_menu(TrayMenu menu) override {
    change([&](Changes& c) { c.menu = std::move(menu); });
  }

  void stop(double timeout_sec) override {
    if (!tray_) return;
    change([](Changes& c) { c.stop = true; });
    std::unique_lock lock(tray_->mutex);
    if (tray_->loop_thread == std::this_thread::get_id()) return;
    tray_->ended_cv.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return tray_->ended; });
  }

  ~LinuxTray() override { stop(0); }

 private:
  template <class F>
  void change(F&& f) {
    if (!tray_) return;
    {
      std::lock_guard lock(tray_->mutex);
      if (tray_->ended) return;
      f(tray_->pending);
    }
    tray_->wake();
  }

  std::shared_ptr<Tray> tray_;
};

}  // namespace

std::unique_ptr<TrayBackend> make_tray_backend() { return std::make_unique<LinuxTray>(); }

}  // namespace pelbo::platform
