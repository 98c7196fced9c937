#include "app_window/app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "app_window/dialogs.h"
#include "app_window/mp3_player.h"
#include "app_window/scroll.h"
#include "app_window/tk_timer.h"
#include "app_window/toast.h"
#include "app_window/widget_kit.h"
#include "app_window/toolkit.h"
#include "base/exception_text.h"
#include "brand.h"
#include "platform/window_style.h"
#include "tk/draw.h"
#include "tk/image.h"
#include "base/text.h"
#include "base/thread.h"
#include "client.h"
#include "config.h"
#include "instance.h"
#include "telemetry.h"
#include "tools/powershell.h"
#include "tk/interp.h"
#include "tk/scaling.h"

namespace pelbo {
namespace {

std::string text_of(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

WindowPlacement place_window(int sw, int sh, double w) {
  WindowPlacement p;
  p.width = static_cast<int>(std::min(1180.0, sw / w * 0.94));
  p.height = static_cast<int>(std::min(760.0, sh / w * 0.88));
  p.left = std::max(0, static_cast<int>((sw - p.width * w) / 2));
  p.top = std::max(0, static_cast<int>((sh - p.height * w) / 2 - 20 * w));
  p.min_width = std::min(980, p.width);
  p.min_height = std::min(640, p.height);
  return p;
}

std::optional<int> parse_brightness(const std::string& output) {
  const std::string t = trim(output);
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::clamp(std::stoi(t), 0, 100);
}

std::optional<int> read_panel_brightness() {
  const ProcessResult r = tools::run_powershell(
      {"-NoProfile", "-NonInteractive"},
      "(Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness -ErrorAction Stop).CurrentBrightness | "
      "Select-Object -First 1",
      {}, 10.0);
  if (!r.started || r.timed_out) return std::nullopt;
  return parse_brightness(r.out);
}

std::string notify_title(const std::string& title) {
  std::string t = trim(title.empty() ? std::string("Pelbo") : title);
  const std::string bolt = "\xE2\x9A\xA1";  // the lightning sign
  if (t.rfind(bolt, 0) == 0) t = trim(t.substr(bolt.size()));
  return t.empty() ? "Pelbo" : t;
}

std::string notify_kind(const std::string& title) {
  const std::string low = to_lower_ascii(title);
  if (title.find("\xE2\x8F\xB0") != std::string::npos || low.find("reminder") != std::string::npos) return "reminder";
  if (low.find("find my") != std::string::npos) return "phone";
  if (low.rfind("process ended", 0) == 0 || low.rfind("screenshot", 0) == 0) return "success";
  return "info";
}

PelboDesktopApp::PelboDesktopApp(tk::Interp& tk_, AppOptions options)
    : tk(tk_),
      clock(options.clock ? *options.clock : system_clock()),
      audio(std::make_shared<Mp3Player>()),
      options_(std::move(options)) {
  tk.call({".", "configure", "-background", BG});
  tk.call({"wm", "title", ".", APP_TITLE});
  try {
    scale = tk::display_scale(tk);
  } catch (...) {
    scale = 1.0;
  }
  // Errors of widget callbacks, bindings and timers go to the app log.
  tk.set_error_handler([this](const std::string& what) { _report(what); });
  kit = std::make_unique<WidgetKit>(tk, scale);
  silent_executor = std::make_shared<LocalExecutor>();
  if (options_.timer) {
    timer_ = options_.timer;
  } else {
    own_timer_ = std::make_unique<TkTimer>(tk);
    timer_ = own_timer_.get();
  }
  toasts = std::make_unique<ToastManager>(*kit, ".", closing, options_.screen_source, timer_);
  pump_ = std::make_unique<UiPump>(queue_, clock, *timer_, closing, [this](const std::string& t) { _report(t); });
  if (own_timer_) {
    waker_ = std::make_unique<TkWaker>([this] { pump_->wake(); });
    queue_->set_waker(waker_->waker());
  }
  status_time = clock.monotonic();
  telemetry_time = clock.monotonic();
  instance = options_.instance;
  alive_ = std::make_shared<std::atomic<bool>>(true);
  if (options_.make_node) {
    // Engine threads only post; the window's thread does the rest.
    const UiPoster ui = poster();
    EngineCallbacks cb;
    cb.on_status = [ui, this](const std::string& state, const std::string& detail) {
      ui.post([this, state, detail] { _on_status(state, detail); });
    };
    cb.on_log = [ui, this](const std::string& text) {
      ui.post([this, time = local_time_text("%H:%M:%S"), text] { _on_log(time, text); });
    };
    cb.on_event = [ui, this](const Json& message) { ui.post([this, message] { _on_event(message); }); };
    cb.on_telemetry = [ui, this](const Json& record) { ui.post([this, record] { _on_telemetry(record); }); };
    cb.notifier = [ui, this](const std::string& title, const std::string& message, const std::string& query) {
      ui.post([this, title, message, query] { _on_notify(title, message, query); });
    };
    node = options_.make_node(std::move(cb));
  }

  // The window's place.
  int sw = 0, sh = 0;
  if (options_.screen) {
    std::tie(sw, sh) = *options_.screen;
  } else {
    sw = std::stoi(tk.call({"winfo", "screenwidth", "."}));
    sh = std::stoi(tk.call({"winfo", "screenheight", "."}));
  }
  const WindowPlacement p = place_window(sw, sh, scale);
  tk.call({"wm", "geometry", ".",
           std::to_string(static_cast<int>(std::lround(p.width * scale))) + "x" +
               std::to_string(static_cast<int>(std::lround(p.height * scale))) + "+" + std::to_string(p.left) + "+" +
               std::to_string(p.top)});
  tk.call({"wm", "minsize", ".", static_cast<int>(std::lround(p.min_width * scale)),
           static_cast<int>(std::lround(p.min_height * scale))});

  _make_brand_images();
  render_status = [this](const StatusView& view) { _paint_status(view); };
  restyle = [this] { _nav_style(); };

  // The header and the sidebar come before the pages, as the grid's row 0
  // and column 0.
  page_table = options_.pages;
  _build_header();
  _build_sidebar();

  // The page area and the pages, none built.
  content = ".content";
  tk.call({"frame", content, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", content, "-row", 1, "-column", 1, "-sticky", "nsew"});
  tk.call({"grid", "rowconfigure", content, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", content, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", ".", 1, "-weight", 1});
  tk.call({"grid", "columnconfigure", ".", 1, "-weight", 1});
  for (const auto& row : page_table) pages[row.key] = row.factory(tk, content, row.key, this);

  // The wheel, application-wide: X11 sends buttons 4 and 5.
  const std::string wheel = tk.command([this](const std::vector<std::string>& a) {
    if (a.size() >= 2) _on_mousewheel(a[0], std::stoi(a[1]));
  });
  tk.call({"bind", "all", "<MouseWheel>", "+" + tk.call({"list", wheel, "%W", "%D"})});
  tk.call({"bind", "all", "<Button-4>", "+" + tk.call({"list", wheel, "%W", "120"})});
  tk.call({"bind", "all", "<Button-5>", "+" + tk.call({"list", wheel, "%W", "-120"})});
  _bind_shortcuts();
}

PelboDesktopApp::~PelboDesktopApp() {
  quit_app();
  // Whatever the quit order did not reach (the loop ended without it).
  _release();
  if (tray) tray->stop(2.0);
  if (node) node->stop();
  join_node(2.0);
  // The pages go first: their timers and widgets use the window's timer and
  // kit, which are members declared after them.
  pages.clear();
}

void PelboDesktopApp::_make_brand_images() {
  logo = tk::themed_image(kit->style, brand::logo_image(2 * kit->px(34)), 34, 34);
  avatar_photo = tk::make_photo(tk, kit->avatar(kit->px(30)));
  avatar_large_photo = tk::make_photo(tk, kit->avatar(kit->px(56)));
  try {
    window_icons = {tk::make_photo(tk, brand::logo_image(64)), tk::make_photo(tk, brand::logo_image(32))};
    tk.call({"wm", "iconphoto", ".", "-default", window_icons[0], window_icons[1]});
  } catch (...) {
    // The window keeps the toolkit's icon.
  }
  // The taskbar groups the window under the program's own id (Windows);
  // without it the window keeps the toolkit's grouping.
  platform::set_app_id(APP_ID);
}

int PelboDesktopApp::px(double value) const { return kit->px(value); }

std::string PelboDesktopApp::glyph(const std::string& name) const { return kit->glyph(name); }

void PelboDesktopApp::post(UiCall fn) {
  if (closing.load()) return;
  UiPoster(queue_).post(std::move(fn));
}

std::function<void(const std::string&)> PelboDesktopApp::report_poster() {
  return [this](const std::string& text) { _report(text); };
}


void PelboDesktopApp::run_bg(std::function<void()> fn, std::function<void()> on_done,
                             std::function<void(std::exception_ptr)> on_error) {
  pelbo::run_bg(pool, poster(), closing, std::move(fn), std::move(on_done), std::move(on_error), report_poster());
}

void PelboDesktopApp::start() {
  if (!current) show_page("overview");
  tk.call({"wm", "protocol", ".", "WM_DELETE_WINDOW",
           tk.command([this](const std::vector<std::string>&) { _on_window_close(); })});
  _make_tray();
  tray->start();
  if (instance) {
    const UiPoster ui = poster();
    instance->listen([ui, this] { ui.post([this] { show_window(); }); },
                     [ui, this] { ui.post([this] { quit_app(); }); });
  }
  if (options_.start_hidden && tray_running()) hide_window(false);
  timer_->arm(30, while_open([this] { style_titlebar(tk, "."); }));
  _start_node();
  pump_->pass();
  _tick();
  _read_specs(false);
  timer_->arm(4000, while_open([this] { _read_specs(true); }));
  _prebuild_after(PREBUILD_FIRST_MS);
  timer_->arm(2500, while_open([this] { _voice_autostart(); }));
  if (!options_.start_hidden) timer_->arm(2500, while_open([this] { _maybe_open_guide(); }));
}

std::function<void()> PelboDesktopApp::while_open(std::function<void()> fn) const {
  return [alive = alive_, fn = std::move(fn)] {
    if (alive->load()) fn();
  };
}

void PelboDesktopApp::_read_specs(bool include_slow) {
  // A failed read goes to the error report and leaves the specs as they were.
  run_bg<Json>([read = options_.read_specs,
                include_slow] { return read ? read(include_slow) : collect_static_specs(include_slow); },
               [this, include_slow](Json got) { _got_specs(got, include_slow); });
}

void PelboDesktopApp::pump() { pump_->pass(); }

void PelboDesktopApp::local_log(const std::string& text) { _on_log(local_time_text("%H:%M:%S"), text); }

void PelboDesktopApp::_on_log(const std::string& time, const std::string& text) {
  std::string line = text;
  line = trim_right(line);
  if (line.empty()) return;
  if (line.rfind("[-]", 0) == 0) last_error = line;
  log_lines.emplace_back(time, line);
  while (log_lines.size() > MAX_LOG_LINES) log_lines.pop_front();
  std::printf("%s %s\n", time.c_str(), line.c_str());
  std::fflush(stdout);
  if (auto* log = page("log")) log->append(time, line);
}

void PelboDesktopApp::_report(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::string last;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto end = std::min(text.find('\n', pos), text.size());
    const std::string part = trim(std::string_view(text).substr(pos, end - pos));
    if (!part.empty()) last = part;
    pos = end + 1;
  }
  local_log("[-] UI error: " + (last.empty() ? std::string("error") : last));
}

BasePage* PelboDesktopApp::page(const std::string& key) const {
  auto it = pages.find(key);
  return it == pages.end() ? nullptr : it->second.get();
}

void PelboDesktopApp::show_page(const std::string& key) {
  if (closing.load() || current == key) return;
  BasePage* next = page(key);
  if (!next) return;
  next->ensure_built();
  if (current) {
    if (BasePage* old = page(*current)) {
      old->visible = false;
      tk.call({"grid", "remove", old->frame});
      old->on_hide();
    }
  }
  tk.call({"grid", next->frame, "-row", 0, "-column", 0, "-sticky", "nsew", "-in", content});
  next->visible = true;
  current = key;
  if (restyle) restyle();
  next->on_show();
  _tick_soon();
}

void PelboDesktopApp::_prebuild_pages() {
  if (closing.load()) return;
  for (const auto& row : page_table) {
    BasePage* p = page(row.key);
    if (p && !p->built) {
      p->ensure_built();
      _prebuild_after(PREBUILD_NEXT_MS);
      return;
    }
  }
}

void PelboDesktopApp::_prebuild_after(long long ms) {
  timer_->arm(ms, while_open([this] { _when_drawn([this] { _prebuild_pages(); }); }));
}

void PelboDesktopApp::_when_drawn(std::function<void()> fn) {
  // A command of its own for the loop's idle turn, gone once it ran.
  tk::Interp* interp = &tk;
  auto name = std::make_shared<std::string>();
  *name = tk.command([this, interp, name, alive = alive_, fn](const std::vector<std::string>&) {
    interp->delete_command(*name);
    if (!alive->load()) return;
    const bool pending = options_.paint_pending ? options_.paint_pending() : platform::paint_pending();
    if (pending) {
      timer_->arm(PAINT_WAIT_MS, while_open([this, fn] { _when_drawn(fn); }));
      return;
    }
    fn();
  });
  tk.call({"after", "idle", *name});
}

void PelboDesktopApp::_on_mousewheel(const std::string& widget, int delta) {
  if (tk.call({"winfo", "exists", widget}) != "1") return;
  route_wheel(tk, widget, delta);
}

void PelboDesktopApp::hide_current_page() {
  BasePage* p = current ? page(*current) : nullptr;
  if (!p || !p->visible) return;
  p->visible = false;
  p->on_hide();
}

void PelboDesktopApp::show_current_page() {
  BasePage* p = current ? page(*current) : nullptr;
  if (!p || p->visible) return;
  p->visible = true;
  p->on_show();
}

void PelboDesktopApp::_start_node() {
  if (!node || closing.load() || node_ending()) return;
  if (node_thread_) node_thread_->join();
  node_thread_.reset();
  auto done = std::make_shared<std::promise<void>>();
  node_done_ = done->get_future().share();
  Sleeper& sleeper = options_.sleeper ? *options_.sleeper : real_sleeper();
  auto spawn = options_.spawn_thread ? options_.spawn_thread
                                     : [](std::string name, std::function<void(std::stop_token)> fn) {
                                         return pelbo::spawn_thread(std::move(name), std::move(fn));
                                       };
  std::function<void(std::stop_token)> loop = [this, engine = node, alive = alive_, ui = poster(), &sleeper,
                                                done](std::stop_token stop) {
    while (alive->load() && engine->running()) {
      try {
        engine->run();
        break;
      } catch (...) {
        const std::string text = failure_text(std::current_exception());
        ui.post([this, text] { _report(text); });
        ui.post([this] { _on_status("offline", "Engine restarting"); });
        if (!sleeper.sleep_for(ENGINE_RESTART_SEC, stop)) break;
      }
    }
    done->set_value();
    ui.post([this] { _node_ended(); });
  };
  try {
    node_thread_ = spawn("pelbo-node", std::move(loop));
  } catch (...) {
    node_done_ = {};
    throw;
  }
}

bool PelboDesktopApp::join_node(double seconds) {
  if (!node_thread_) return true;
  if (node_done_.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
    node_thread_->request_stop();
    node_thread_->detach();
    node_thread_.reset();
    return false;
  }
  node_thread_->join();
  node_thread_.reset();
  return true;
}

void PelboDesktopApp::reconnect_hub() {
  if (closing.load() || !node) return;
  toast("Pelbo Hub", "Reconnecting to hub...", {}, "info");
  local_log("[UI] Reconnecting to the hub");
  try {
    if (node->reconnect() || node->running()) return;
    // Stopped (signed out, or another copy took over): a new engine thread,
    // but only once the old one has ended, so that two never run and none
    // is left out.
    if (node_ending()) {
      restart_node_ = true;
      return;
    }
    _restart_node();
  } catch (const std::exception& e) {
    toast("Pelbo Hub", std::string("Reconnect failed: ") + e.what(), {}, "error");
  }
}

void PelboDesktopApp::_restart_node() {
  node->set_running(true);
  try {
    _start_node();
  } catch (...) {
    node->set_running(false);  // still stopped, and shown so
    throw;
  }
}

bool PelboDesktopApp::node_ending() const {
  return node_thread_ && node_done_.valid() &&
         node_done_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void PelboDesktopApp::_node_ended() {
  if (!std::exchange(restart_node_, false) || closing.load() || !node || node->running()) return;
  try {
    _restart_node();
  } catch (const std::exception& e) {
    toast("Pelbo Hub", std::string("Reconnect failed: ") + e.what(), {}, "error");
  }
}

void PelboDesktopApp::_on_status(const std::string& state, const std::string& detail) {
  status = {state, detail};
  status_time = clock.monotonic();
  if (state == "online") {
    if (hub_down_alerted) toast("Pelbo server", "Your Pelbo server is reachable again.", {}, "success");
    hub_down_since.reset();
    hub_down_alerted = false;
    sign_in_offered = false;
    last_error.clear();
  } else if (state == "unauthorized") {
    hub_down_since.reset();
    _offer_pairing();
  } else if (!hub_down_since) {
    hub_down_since = clock.wall();
  }
  _render_status();
  _tick_soon();
  if (state == "online")
    if (auto* p = page("devices")) p->sync();
  if (auto* p = page("phone")) p->sync();
  if (auto* p = page("server")) p->sync_device();
}

void PelboDesktopApp::_on_event(const Json& message) {
  if (!message.is_object()) return;
  const std::string type = text_of(message, "type");
  if (type == "snapshot") {
    auto server = message.find("server");
    server_info = server != message.end() && server->is_object() ? *server : Json::object();
    for (const char* key : {"devices", "activity", "phone"})
      if (auto* p = page(key)) p->sync();
    if (auto* p = page("server")) p->sync_device();
    auto devices = message.find("devices");
    const std::string own = node ? node->device_id() : std::string();
    if (!history_seeded && !own.empty() && devices != message.end()) {
      const Json* mine = nullptr;
      if (devices->is_object() && devices->contains(own)) mine = &(*devices)[own];
      if (devices->is_array())
        for (const auto& d : *devices)
          if (d.is_object() && text_of(d, "device_id") == own) mine = &d;
      if (mine) {
        history_seeded = true;
        Json history = mine->is_object() && mine->contains("history") ? (*mine)["history"] : Json::object();
        std::optional<double> server_time = _num(server_info.value("server_time", Json()));
        if (auto* p = page("overview")) p->seed_history(history, server_time);
      }
    }
    _render_status();
  } else if (type == "device_discovered" || type == "device_update" || type == "device_offline") {
    Json device;
    auto d = message.find("device");
    if (d != message.end() && d->is_object()) {
      device = *d;
    } else if (node) {
      const std::string id = text_of(message, "device_id");
      auto mirror = node->devices();
      if (!id.empty() && mirror && mirror->is_object() && mirror->contains(id)) device = (*mirror)[id];
    }
    if (!device.is_object()) return;
    if (auto* p = page("devices")) p->upsert(device);
    if (auto* p = page("phone")) p->on_device(device);
    if (auto* p = page("server")) p->on_device(device);
  } else if (type == "presence_alert") {
    _on_presence_alert(message);
  } else if (type == "activity") {
    auto e = message.find("entry");
    Json entry = e != message.end() && e->is_object() ? *e : Json::object();
    if (auto* p = page("activity")) p->upsert(entry);
    if (current != "activity" && text_of(entry, "status") == "running") {
      ++unseen_activity;
      _update_activity_badge();
    }
  } else if (type == "reminder_due") {
    const std::string title = text_of(message, "title");
    local_log("[Reminder] " + (title.empty() ? std::string("Reminder") : title) + ": " + text_of(message, "message"));
  }
}

void PelboDesktopApp::_on_presence_alert(const Json& message) {
  const bool back = text_of(message, "event") == "online";
  std::string name = text_of(message, "device_name");
  if (name.empty()) name = "A device";
  std::string title = text_of(message, "title");
  if (title.empty()) title = name + (back ? " is back online" : " went offline");
  std::string text = text_of(message, "message");
  if (text.empty()) text = text_of(message, "reason_text");
  const std::string reply = collapse_white_space(text_of(message, "reply"));
  std::string line = "[*] " + title;
  if (!text.empty()) line += " \xE2\x80\x94 " + text;
  if (!reply.empty()) line += " " + reply;
  local_log(line);
  const std::string own = node ? node->device_id() : std::string();
  if (own.empty() || text_of(message, "device_id") != own) {
    toast(title, trim(text + " " + reply), {}, text_of(message, "device_type") == "mobile" ? "phone" : "info",
          reply.empty() ? 6.0 : 9.0);
  }
  if (auto* p = page("phone")) p->sync();
}

void PelboDesktopApp::_on_telemetry(const Json& record) {
  telemetry = record;
  telemetry_time = clock.monotonic();
  if (auto* p = page("overview")) p->update_telemetry(record);
  _render_status();
}

void PelboDesktopApp::_sample_offline() {
  if (!node || node->connected() || local_sampling) return;
  const double beat = options_.heartbeat_sec ? *options_.heartbeat_sec : config::HEARTBEAT_INTERVAL_SEC();
  if (clock.monotonic() - telemetry_time < beat + 1) return;
  local_sampling = true;
  run_bg<Json>(
      [collect = options_.collect_telemetry] { return collect ? collect() : get_collector().collect(); },
      [this](Json record) {
        local_sampling = false;
        if (record.is_object() && node && !node->connected()) {
          record["last_ping_ms"] = nullptr;
          _on_telemetry(record);
        }
      },
      [this](std::exception_ptr) { local_sampling = false; });
}

void PelboDesktopApp::_on_notify(const std::string& title, const std::string& message, const std::string& query) {
  const std::string shown = notify_title(title);
  const std::string kind = notify_kind(shown);
  toast(shown, message, query, kind, kind == "reminder" ? 9.0 : 4.5);
}

void PelboDesktopApp::_got_specs(const Json& got, bool full) {
  if (!got.is_object()) return;
  if (full) specs_full = true;
  for (auto it = got.begin(); it != got.end(); ++it) specs[it.key()] = it.value();
  device_line = pelbo::device_line(node ? node->device_name() : std::string(), specs, PCClientNode::_platform_name());
  if (device_label) device_label->set_text(device_line);
  if (auto* p = page("tools")) p->update_specs();
  if (!brightness_asked && specs.value("has_battery", Json(false)) == Json(true)) {
    brightness_asked = true;
    auto read = options_.read_brightness;
    run_bg<std::optional<int>>([read] { return read ? read() : read_panel_brightness(); },
                               [this](std::optional<int> level) { _got_brightness(level); },
                               [](std::exception_ptr) {});
  }
}

void PelboDesktopApp::_got_brightness(std::optional<int> level) {
  if (!level) return;
  if (auto* p = page("overview")) p->enable_brightness(level);
}

void PelboDesktopApp::_tick() {
  if (closing.load()) return;
  if (status.first != "online" || telemetry.empty()) _render_status();
  _sample_offline();
  if (current && (*current == "devices" || *current == "activity" || *current == "phone" || *current == "server"))
    if (auto* p = page(*current)) p->tick();
  ++tick_count;
  if (tick_count % 30 == 0) {
    // The Run entry can change outside the tray (the guide, the command
    // line, the system's startup settings).
    if (tray) tray->refresh_autostart();
    _check_hub_down();
  }
  // A second that changes nothing on the screen wakes nothing: the tick
  // then comes back for its next 30 s duty, counting the seconds between.
  long long seconds = 1;
  tick_waits_ = !_tick_each_second();
  if (tick_waits_) {
    seconds = 30 - tick_count % 30;
    tick_count += seconds - 1;
  }
  jobs["tick"] = timer_->arm(seconds * 1000, [this] { _tick(); });
}

bool PelboDesktopApp::_tick_each_second() const {
  if (status.first != "online" || telemetry.empty()) return true;
  if (window_hidden || !current) return false;
  return *current == "devices" || *current == "activity" || *current == "phone" || *current == "server";
}

void PelboDesktopApp::_tick_soon() {
  if (closing.load() || !tick_waits_ || !_tick_each_second()) return;
  auto job = jobs.find("tick");
  if (job == jobs.end()) return;
  timer_->cancel(job->second);
  // The count already holds the whole wait, so the next duty comes early
  // rather than late.
  tick_waits_ = false;
  job->second = timer_->arm(1000, [this] { _tick(); });
}

void PelboDesktopApp::_render_status() {
  StatusFacts f;
  f.state = status.first;
  f.detail = status.second;
  f.seconds_since_status = clock.monotonic() - status_time;
  f.closing = closing.load();
  f.server_info = server_info;
  f.last_error = last_error;
  if (node) {
    f.running = node->running();
    f.latency_ms = node->latency_ms();
    if (auto since = node->connected_since()) f.connected_for = std::max(0.0, clock.wall() - *since);
    f.actions_handled = node->actions_handled();
    f.hub_url = node->server_url();
  }
  status_display = status_view(f);
  if (render_status) render_status(status_display);
}

void PelboDesktopApp::_check_hub_down() {
  if (!hub_down_since || hub_down_alerted || hub_down_probing) return;
  if (clock.wall() - *hub_down_since < HUB_DOWN_ALERT_SEC) return;
  hub_down_probing = true;
  run_bg<bool>(
      [endpoints = options_.probe_endpoints, timeout = options_.probe_timeout_sec] {
        return internet_reachable(endpoints, timeout);
      },
      [this](bool internet) {
        hub_down_probing = false;
        if (!internet || !hub_down_since || hub_down_alerted) return;
        hub_down_alerted = true;
        std::string host = node ? url_host(node->server_url()) : std::string();
        if (host.empty()) host = "the hub";
        const long long minutes =
            std::max(3LL, static_cast<long long>(std::llround((clock.wall() - *hub_down_since) / 60.0)));
        toast("Pelbo server down?",
              "Can't reach your Pelbo server (" + host + ") for " + std::to_string(minutes) +
                  " minutes, though this PC's internet works. The server or its app may be down.",
              {}, "error");
        local_log("[!] Hub unreachable for " + std::to_string(minutes) + " min while the internet works");
      },
      [this](std::exception_ptr) { hub_down_probing = false; });
}

void PelboDesktopApp::toast(const std::string& title, const std::string& message, const std::string& query,
                            const std::string& kind, double duration) {
  if (closing.load()) return;
  if (options_.toast)
    options_.toast(title, message, query, kind, duration);
  else if (toasts)
    toasts->show(title, message, query, kind, duration);
}

void PelboDesktopApp::copy_text(const std::string& text) {
  if (text.empty()) return;
  tk.call({"clipboard", "clear"});
  tk.call({"clipboard", "append", "--", text});
  toast("Copied", ellipsize(text, 90), {}, "success", 2.2);
}

void PelboDesktopApp::quit() {
  quit_app();
  join_node(2.0);
}

void PelboDesktopApp::_release() {
  alive_->store(false);
  pump_->stop();
  for (const auto& [name, job] : jobs) {
    try {
      timer_->cancel(job);
    } catch (...) {
    }
  }
  jobs.clear();
  queue_->close();
  if (toasts) toasts->close_all();
  _stop_voice();
  _stop_audio();
  // Tasks not started yet are dropped; running ones end on their own and
  // what they post is dropped.
  pool.shutdown();
}

}  // namespace pelbo
