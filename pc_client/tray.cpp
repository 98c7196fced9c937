#include "tray.h"

#include <mutex>

#include "base/exception_text.h"
#include "base/log.h"
#include "base/utf8.h"
#include "brand.h"
#include "imaging/resample.h"

namespace pelbo {

namespace {

// The sizes handed to the system: its small icon at the usual scales and the
// sizes a desktop's panel asks for.
constexpr int ICON_SIZES[] = {16, 20, 22, 24, 32, 40, 48, 64};
constexpr int DRAW_SIZE = 64;

const char* known_state_text(std::string_view state) {
  for (const auto& entry : STATE_TEXT)
    if (state == entry.state) return entry.text;
  return nullptr;
}

// Each word's first letter in capitals, the rest as it stands.
std::string title_words(std::string_view s) {
  std::string out(s);
  bool word_start = true;
  for (char& c : out) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (word_start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    word_start = !letter && !(c >= '0' && c <= '9') && !(static_cast<unsigned char>(c) & 0x80);
  }
  return out;
}

std::string known_state(std::string_view state) {
  return known_state_text(state) ? std::string(state) : std::string("offline");
}

platform::TrayPixmap to_pixmap(const RgbaImage& image) {
  platform::TrayPixmap pixmap;
  pixmap.size = image.width;
  pixmap.rgba.reserve(size_t(image.width) * size_t(image.height) * 4);
  for (int y = 0; y < image.height; ++y)
    pixmap.rgba.insert(pixmap.rgba.end(), image.row(y), image.row(y) + size_t(image.width) * 4);
  return pixmap;
}

platform::TrayImage icon_sizes(const RgbaImage& full) {
  platform::TrayImage image;
  for (int size : ICON_SIZES)
    image.push_back(to_pixmap(size == full.width ? full : resize_lanczos3(full, size, size)));
  return image;
}

}  // namespace

std::string tooltip(std::string_view state, std::optional<long long> latency_ms, std::string_view hub) {
  const char* word = known_state_text(state);
  std::string text = word ? word : title_words(state);
  if (state == "online" && latency_ms) text += " · " + std::to_string(*latency_ms) + " ms";
  std::string tip = "Pelbo PC — " + text;
  if (!hub.empty()) tip += "\n" + std::string(hub);
  if (utf8::length(tip) > TIP_LIMIT) tip = utf8::substr(tip, 0, TIP_LIMIT);
  return tip;
}

std::string menu_header(std::string_view state, std::string_view hub) {
  std::string where = hub.empty() ? std::string("the hub") : std::string(hub);
  if (state == "online") return "Online · " + where;
  if (state == "connecting") return "Connecting to " + where + "…";
  if (state == "stopped") return "Stopped · another Pelbo took over";
  return "Offline · retrying automatically";
}

struct TrayIcon::State {
  Dispatcher dispatch;
  TrayActions actions;
  std::string hub;
  BackendFactory make_backend;

  mutable std::mutex mutex;
  std::string state = "connecting";
  std::string header;
  std::string tip;
  bool autostart = false;
  std::map<std::string, platform::TrayImage> images;
  std::unique_ptr<platform::TrayBackend> backend;
  bool started = false;

  platform::TrayBackend& backend_locked() {
    if (!backend) backend = make_backend ? make_backend() : platform::make_tray_backend();
    return *backend;
  }

  bool flag(const std::string& name) const {
    auto it = actions.predicates.find(name);
    if (it == actions.predicates.end() || !it->second) return false;
    try {
      return it->second();
    } catch (...) {
      return false;
    }
  }

  void run_action(const std::string& name) const {
    auto it = actions.actions.find(name);
    if (it == actions.actions.end() || !it->second || !dispatch) return;
    try {
      dispatch(it->second);
    } catch (...) {
      log_line("[-] Tray: could not hand over " + name + ": " + exception_text());
    }
  }

  static bool read_autostart() {
    try {
      return autostart::is_enabled();
    } catch (...) {
      return false;
    }
  }

  // The menu from the current header and flags; the caller holds the lock.
  static platform::TrayMenu menu(const std::shared_ptr<State>& self);
  static void switch_autostart(const std::shared_ptr<State>& self);

  // Under the lock.
  void redraw(const std::shared_ptr<State>& self) {
    if (!started || !backend) return;
    try {
      backend->set_menu(menu(self));
    } catch (...) {
      // The next change draws it again.
    }
  }
};

platform::TrayMenu TrayIcon::State::menu(const std::shared_ptr<State>& self) {
  std::weak_ptr<State> weak = self;
  auto action = [weak](std::string text, const char* name, bool is_default = false) {
    platform::TrayMenuItem item;
    item.text = std::move(text);
    item.is_default = is_default;
    item.on_choice = [weak, name = std::string(name)] {
      if (auto s = weak.lock()) s->run_action(name);
    };
    return item;
  };
  auto checked = [&](platform::TrayMenuItem item, bool on) {
    item.checkable = true;
    item.checked = on;
    return item;
  };
  auto separator = [] {
    platform::TrayMenuItem item;
    item.separator = true;
    return item;
  };

  platform::TrayMenuItem head;
  head.text = self->header;
  head.enabled = false;

  platform::TrayMenuItem start_with_windows;
  start_with_windows.text = "Start with Windows";
  start_with_windows.on_choice = [weak] {
    if (auto s = weak.lock()) switch_autostart(s);
  };

  return {
      head,
      separator(),
      action("Open Pelbo", "open", true),
      action("Web dashboard", "dashboard"),
      action("Voice call", "call"),
      action("Ring my phone", "ring_phone"),
      separator(),
      action("Talk to Pelbo now", "talk"),
      checked(action("\"Hey Pelbo\" (wake word)", "toggle_voice"), self->flag("voice_enabled")),
      checked(action("Mute microphone", "toggle_mic"), self->flag("mic_muted")),
      action("Train \"Hey Pelbo\" on my voice", "train_voice"),
      separator(),
      action("Link / Pair this PC with Pelbo Account", "pair"),
      action("Sign Out / Disconnect from Hub", "sign_out"),
      action("Reconnect to hub", "reconnect"),
      checked(start_with_windows, self->autostart),
      action("Getting started guide", "guide"),
      action("Browser extension (meetings)", "extension"),
      separator(),
      action("Quit Pelbo", "quit"),
  };
}

void TrayIcon::State::switch_autostart(const std::shared_ptr<State>& self) {
  bool was_on;
  {
    std::lock_guard lock(self->mutex);
    was_on = self->autostart;
  }
  autostart::AutostartResult result;
  try {
    result = was_on ? autostart::disable() : autostart::enable();
  } catch (...) {
    result = {};
    result.error = exception_text();
  }
  bool now_on = read_autostart();
  {
    std::lock_guard lock(self->mutex);
    self->autostart = now_on;
    self->redraw(self);
  }
  if (self->actions.autostart_changed && self->dispatch) {
    try {
      self->dispatch([callback = self->actions.autostart_changed, result] { callback(result); });
    } catch (...) {
      log_line("[-] Tray: could not hand over the Start with Windows result");
    }
  }
}

TrayIcon::TrayIcon(Dispatcher dispatch, TrayActions actions, std::string hub, BackendFactory make_backend)
    : state_(std::make_shared<State>()) {
  state_->dispatch = std::move(dispatch);
  state_->actions = std::move(actions);
  state_->hub = std::move(hub);
  state_->make_backend = std::move(make_backend);
  state_->header = menu_header(state_->state, state_->hub);
  state_->tip = tooltip(state_->state, std::nullopt, state_->hub);
}

TrayIcon::~TrayIcon() { stop(0); }

bool TrayIcon::available() {
  std::lock_guard lock(state_->mutex);
  try {
    return state_->backend_locked().available();
  } catch (...) {
    return false;
  }
}

bool TrayIcon::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->started && state_->backend && state_->backend->running();
}

bool TrayIcon::start() {
  {
    std::lock_guard lock(state_->mutex);
    try {
      if (state_->started || !state_->backend_locked().available()) {
        return state_->started && state_->backend->running();
      }
    } catch (...) {
      return false;
    }
    RgbaImage logo = brand::logo_image(DRAW_SIZE);
    for (const char* name : {"online", "connecting", "offline"})
      state_->images[name] = icon_sizes(brand::status_icon(name, DRAW_SIZE, &logo));
    state_->images["stopped"] = state_->images["offline"];
  }
  bool autostart_on = State::read_autostart();
  std::lock_guard lock(state_->mutex);
  if (state_->started) return state_->backend->running();
  state_->autostart = autostart_on;
  platform::TrayContent content;
  content.menu = State::menu(state_);
  content.id = TRAY_ICON_NAME;
  content.title = "Pelbo PC";
  content.image = state_->images[state_->state];
  content.tooltip = state_->tip;
  try {
    state_->started = state_->backend->start(std::move(content));
  } catch (...) {
    log_line("[-] Tray icon could not start: " + exception_text());
    state_->started = false;
  }
  return state_->started && state_->backend->running();
}

void TrayIcon::set_status(std::string_view state, std::optional<long long> latency_ms) {
  std::lock_guard lock(state_->mutex);
  if (!state_->started || !state_->backend) return;
  std::string known = known_state(state);
  auto& backend = *state_->backend;
  try {
    if (known != state_->state) {
      state_->state = known;
      backend.set_image(state_->images[known]);
    }
    std::string tip = tooltip(known, latency_ms, state_->hub);
    if (tip != state_->tip) {
      state_->tip = tip;
      backend.set_tooltip(tip);
    }
    std::string header = menu_header(known, state_->hub);
    if (header != state_->header) {
      state_->header = header;
      backend.set_menu(State::menu(state_));
    }
  } catch (...) {
    // The next status tries again.
  }
}

void TrayIcon::refresh() {
  std::lock_guard lock(state_->mutex);
  state_->redraw(state_);
}

void TrayIcon::refresh_autostart() {
  bool now_on = State::read_autostart();
  std::lock_guard lock(state_->mutex);
  if (now_on == state_->autostart) return;
  state_->autostart = now_on;
  state_->redraw(state_);
}

void TrayIcon::stop(double timeout_sec) {
  platform::TrayBackend* backend;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->started || !state_->backend) return;
    backend = state_->backend.get();  // made once, kept until the icon goes
  }
  // Not under the lock: a menu handler on the tray thread may be waiting for it.
  backend->stop(timeout_sec);
}

platform::TrayMenu TrayIcon::build_menu() const {
  std::lock_guard lock(state_->mutex);
  return State::menu(state_);
}

std::string TrayIcon::state() const {
  std::lock_guard lock(state_->mutex);
  return state_->state;
}

std::string TrayIcon::current_tooltip() const {
  std::lock_guard lock(state_->mutex);
  return state_->tip;
}

std::string TrayIcon::current_header() const {
  std::lock_guard lock(state_->mutex);
  return state_->header;
}

bool TrayIcon::autostart_flag() const {
  std::lock_guard lock(state_->mutex);
  return state_->autostart;
}

}  // namespace pelbo
