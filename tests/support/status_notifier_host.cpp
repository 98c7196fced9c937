#include "support/status_notifier_host.h"

#include <systemd/sd-bus.h>

#include <chrono>

namespace pelbo::testing {

namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";

sd_bus* connect(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// Reads a variant's contents as text.
int read_variant_text(sd_bus_message* m, std::string& out) {
  char type;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r <= 0) return r < 0 ? r : -EINVAL;
  r = sd_bus_message_enter_container(m, 'v', contents);
  if (r < 0) return r;
  std::string sig = contents;
  if (sig == "s") {
    const char* s;
    r = sd_bus_message_read(m, "s", &s);
    out = s;
  } else if (sig == "b") {
    int b;
    r = sd_bus_message_read(m, "b", &b);
    out = b ? "true" : "false";
  } else if (sig == "i") {
    int i;
    r = sd_bus_message_read(m, "i", &i);
    out = std::to_string(i);
  } else {
    r = sd_bus_message_skip(m, contents);
    out = "?" + sig;
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// An item's properties (a{sv}).
int read_props(sd_bus_message* m, std::map<std::string, std::string>& props) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key;
    std::string value;
    r = sd_bus_message_read(m, "s", &key);
    if (r >= 0) r = read_variant_text(m, value);
    if (r >= 0) props[key] = value;
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

int read_node(sd_bus_message* m, MenuNode& node) {
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
  if (r <= 0) return r < 0 ? r : -EINVAL;
  r = sd_bus_message_read(m, "i", &node.id);
  if (r >= 0) r = read_props(m, node.props);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
    MenuNode child;
    r = read_node(m, child);
    if (r >= 0) node.children.push_back(std::move(child));
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// One (id, properties) pair.
int read_properties(sd_bus_message* m, MenuNode& node) {
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}");
  if (r <= 0) return r < 0 ? r : -EINVAL;
  r = sd_bus_message_read(m, "i", &node.id);
  if (r >= 0) r = read_props(m, node.props);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

int on_register(sd_bus_message* m, void* userdata, sd_bus_error*);
int on_signal(sd_bus_message* m, void* userdata, sd_bus_error*);

int watcher_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                     sd_bus_error*) {
  std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return sd_bus_message_append(reply, "b", 1);
  if (name == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
  return -ENOENT;
}

const sd_bus_vtable WATCHER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", watcher_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ProtocolVersion", "i", watcher_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

}  // namespace

struct HostAccess {
  static void add_item(StatusNotifierHost& host, std::string service) {
    std::lock_guard lock(host.mutex_);
    host.items_.push_back(std::move(service));
    host.cv_.notify_all();
  }
  static void add_signal(StatusNotifierHost& host, std::string member) {
    std::lock_guard lock(host.mutex_);
    ++host.signals_[member];
    host.cv_.notify_all();
  }
};

namespace {

int on_register(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* service = nullptr;
  int r = sd_bus_message_read(m, "s", &service);
  if (r < 0) return r;
  HostAccess::add_item(*static_cast<StatusNotifierHost*>(userdata), service);
  return sd_bus_reply_method_return(m, nullptr);
}

int on_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
  if (const char* member = sd_bus_message_get_member(m))
    HostAccess::add_signal(*static_cast<StatusNotifierHost*>(userdata), member);
  return 0;
}

}  // namespace

StatusNotifierHost::StatusNotifierHost(bool with_watcher) {
  ChildOptions options;
  options.argv = {"/usr/bin/dbus-daemon", "--session", "--print-address", "--nofork", "--nopidfile"};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  daemon_ = std::make_unique<ChildProcess>(options);
  auto line = daemon_->read_line(10);
  if (!line || line->empty()) return;
  address_ = *line;
  watcher_ = connect(address_);
  if (!watcher_) return;
  sd_bus_match_signal(watcher_, nullptr, nullptr, nullptr, nullptr, nullptr, on_signal, this);
  if (with_watcher) {
    if (sd_bus_add_object_vtable(watcher_, nullptr, "/StatusNotifierWatcher", WATCHER, WATCHER_VTABLE, this) < 0 ||
        sd_bus_request_name(watcher_, WATCHER, 0) < 0)
      return;
  }
  thread_ = std::thread([this] { serve(); });
  client_ = connect(address_);
}

StatusNotifierHost::~StatusNotifierHost() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  sd_bus_flush_close_unref(client_);
  sd_bus_flush_close_unref(watcher_);
}

void StatusNotifierHost::serve() {
  while (!stopping_) {
    int r = sd_bus_process(watcher_, nullptr);
    if (r < 0) return;
    if (r == 0) sd_bus_wait(watcher_, 50'000);
  }
}

void StatusNotifierHost::restart_watcher() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  sd_bus_release_name(watcher_, WATCHER);
  sd_bus_request_name(watcher_, WATCHER, 0);
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
}

bool StatusNotifierHost::wait_for_registrations(int count, double timeout_sec) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return int(items_.size()) >= count; });
}

std::optional<std::string> StatusNotifierHost::wait_for_item(double timeout_sec) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return !items_.empty(); }))
    return std::nullopt;
  return items_.front();
}

bool StatusNotifierHost::wait_for_signal(const std::string& member, int count, double timeout_sec) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return signals_[member] >= count; });
}

int StatusNotifierHost::signal_count(const std::string& member) {
  std::lock_guard lock(mutex_);
  return signals_[member];
}

std::optional<std::string> StatusNotifierHost::string_property(const std::string& service, const std::string& name) {
  char* value = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_get_property_string(client_, service.c_str(), ITEM_PATH, ITEM_INTERFACE, name.c_str(), &error, &value);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  std::string out = value;
  free(value);
  return out;
}

std::map<int, RgbaImage> StatusNotifierHost::icon_pixmaps(const std::string& service) {
  std::map<int, RgbaImage> out;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_get_property(client_, service.c_str(), ITEM_PATH, ITEM_INTERFACE, "IconPixmap", &error, &reply,
                              "a(iiay)");
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(iiay)");
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iiay")) > 0) {
    int w = 0, h = 0;
    const void* data = nullptr;
    size_t size = 0;
    r = sd_bus_message_read(reply, "ii", &w, &h);
    if (r >= 0) r = sd_bus_message_read_array(reply, 'y', &data, &size);
    if (r >= 0 && size == size_t(w) * size_t(h) * 4) {
      RgbaImage image(w, h);
      auto* argb = static_cast<const std::uint8_t*>(data);
      for (size_t i = 0; i < size; i += 4) {
        image.pixels[i] = argb[i + 1];
        image.pixels[i + 1] = argb[i + 2];
        image.pixels[i + 2] = argb[i + 3];
        image.pixels[i + 3] = argb[i];
      }
      out[w] = std::move(image);
    }
    if (r >= 0) r = sd_bus_message_exit_container(reply);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return out;
}

std::optional<ItemToolTip> StatusNotifierHost::tooltip(const std::string& service) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<ItemToolTip> out;
  int r = sd_bus_get_property(client_, service.c_str(), ITEM_PATH, ITEM_INTERFACE, "ToolTip", &error, &reply,
                              "(sa(iiay)ss)");
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
  const char* icon = nullptr;
  const char* title = nullptr;
  const char* text = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "s", &icon);
  if (r >= 0) r = sd_bus_message_skip(reply, "a(iiay)");
  if (r >= 0) r = sd_bus_message_read(reply, "ss", &title, &text);
  if (r >= 0) out = ItemToolTip{title, text};
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return out;
}

std::optional<MenuNode> StatusNotifierHost::layout(const std::string& service) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<MenuNode> out;
  int r = sd_bus_call_method(client_, service.c_str(), MENU_PATH, MENU_INTERFACE, "GetLayout", &error, &reply, "iias",
                             0, -1, 0);
  std::uint32_t revision = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &revision);
  MenuNode root;
  if (r >= 0) r = read_node(reply, root);
  if (r >= 0) out = std::move(root);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return out;
}

std::vector<MenuNode> StatusNotifierHost::group_properties(const std::string& service, const std::vector<int>& ids) {
  std::vector<MenuNode> out;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(client_, &call, service.c_str(), MENU_PATH, MENU_INTERFACE,
                                         "GetGroupProperties");
  if (r >= 0) r = sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(int));
  if (r >= 0) r = sd_bus_message_append(call, "as", 0);
  if (r >= 0) r = sd_bus_call(client_, call, 0, &error, &reply);
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(ia{sv})");
  while (r >= 0) {
    MenuNode node;
    r = read_properties(reply, node);
    if (r >= 0) out.push_back(std::move(node));
  }
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return out;
}

bool StatusNotifierHost::menu_event(const std::string& service, int id, const std::string& event) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call_method(client_, service.c_str(), MENU_PATH, MENU_INTERFACE, "Event", &error, nullptr, "isvu",
                             id, event.c_str(), "s", "", 0u);
  sd_bus_error_free(&error);
  return r >= 0;
}

bool StatusNotifierHost::activate(const std::string& service) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call_method(client_, service.c_str(), ITEM_PATH, ITEM_INTERFACE, "Activate", &error, nullptr, "ii",
                             0, 0);
  sd_bus_error_free(&error);
  return r >= 0;
}

bool StatusNotifierHost::has_owner(const std::string& name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  int r = sd_bus_call_method(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", name.c_str());
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0 && owned;
}

}  // namespace pelbo::testing
