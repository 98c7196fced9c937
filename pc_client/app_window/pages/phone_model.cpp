#include "app_window/pages/phone_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app_window/toolkit.h"
#include "app_window/window_actions.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"

namespace pelbo {
namespace {

constexpr const char* DASH = "\xE2\x80\x94";

// A finite number, or none.
std::optional<double> finite(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  std::optional<double> v = _num(value);
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The fraction dropped, held to what a whole number can carry.
long long whole(double v) { return static_cast<long long>(std::clamp(std::trunc(v), -9e15, 9e15)); }

bool is_true(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Each letter that follows a non-letter in upper case.
std::string title_case(const std::string& s) {
  std::string out = s;
  bool after_letter = false;
  for (char& c : out) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && !after_letter && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    after_letter = letter;
  }
  return out;
}

std::string nonempty_text(const Json& v) {
  if (v.is_null()) return {};
  return trim(text(v));
}

// The first non-empty text of the answer's keys, else `fallback`.
std::string answer_text(const Json& answer, std::initializer_list<const char*> keys, const std::string& fallback) {
  for (const char* k : keys)
    if (std::string t = nonempty_text(member(answer, k)); !t.empty()) return t;
  return fallback;
}

TileView dash(const std::string& icon) { return {DASH, "", TEXT, icon}; }

}  // namespace

const std::vector<PhoneTile>& TILES() {
  static const std::vector<PhoneTile> tiles = {
      {"battery", "Battery", "battery", GREEN},       {"network", "Network", "wifi", CYAN},
      {"storage", "Storage", "disk", SKY},            {"ram", "Memory", "memory", SOFT_PURPLE},
      {"screen", "Screen", "brightness", AMBER},      {"notif", "Notifications", "bell", CYAN},
      {"whatsapp", "WhatsApp", "chat", GREEN},        {"calls", "Missed calls", "call", SOFT_RED},
  };
  return tiles;
}

const std::vector<NetworkLook>& NETWORKS() {
  static const std::vector<NetworkLook> nets = {
      {"wifi", "Wi-Fi", "wifi"},         {"cellular", "Mobile data", "cellular"}, {"ethernet", "Ethernet", "ethernet"},
      {"vpn", "VPN", "globe"},           {"other", "Connected", "globe"},         {"none", "No network", "wifi"},
  };
  return nets;
}

TileView tile_view(const std::string& key, const Json& t, bool online) {
  std::string icon;
  for (const PhoneTile& tile : TILES())
    if (tile.key == key) icon = tile.icon;

  if (key == "battery") {
    auto v = finite(member(t, "battery_pct"));
    if (!v) return dash(icon);
    const bool charging = is_true(member(t, "is_charging"));
    std::string color = charging || *v >= 30 ? TEXT : (*v >= 15 ? AMBER : RED);
    return {fixed(*v, 0) + "%" + (charging ? " \xE2\x9A\xA1" : ""), charging ? "Charging" : "On battery", color, icon};
  }
  if (key == "network") {
    const Json& raw = member(t, "network_type");
    const std::string type = to_lower_ascii(nonempty_text(raw));
    if (type.empty()) return dash("wifi");
    std::string label = title_case(type), badge = "globe";
    for (const NetworkLook& n : NETWORKS())
      if (n.type == type) label = n.label, badge = n.icon;
    std::string sub;
    if (auto ping = finite(member(t, "last_ping_ms")); ping && online) sub = fixed(*ping, 0) + " ms to the hub";
    return {label, sub, type == "none" ? AMBER : TEXT, badge};
  }
  if (key == "storage") {
    auto free = finite(member(t, "storage_free_gb"));
    if (!free) return dash(icon);
    auto total = finite(member(t, "storage_total_gb"));
    const bool has_total = total && *total != 0;
    std::string color = TEXT;
    if (has_total) {
      const double share = *free / *total;
      color = share >= 0.1 ? TEXT : (share >= 0.05 ? AMBER : RED);
    }
    return {fixed(*free, *free < 100 ? 1 : 0) + " GB free", has_total ? "of " + fixed(*total, 0) + " GB" : "", color,
            icon};
  }
  if (key == "ram") {
    auto v = finite(member(t, "ram_pct"));
    if (!v) return dash(icon);
    return {fixed(*v, 0) + "%", "in use", _level_color(*v, TEXT, 85, 95), icon};
  }
  if (key == "screen") {
    const Json& on = member(t, "screen_on");
    if (!on.is_boolean()) return dash(icon);
    return {on.get<bool>() ? "On" : "Off", on.get<bool>() ? "Awake" : "Asleep", TEXT, icon};
  }
  struct Count {
    const char* key;
    const char* field;
    const char* some;
    const char* none;
  };
  for (const Count& c : {Count{"notif", "unread_notifications", "unread", "all caught up"},
                         Count{"whatsapp", "unread_whatsapp", "unread messages", "no new messages"},
                         Count{"calls", "missed_calls", "to call back", "none missed"}}) {
    if (key != c.key) continue;
    auto v = finite(member(t, c.field));
    if (!v) return dash(icon);
    const long long n = whole(*v);
    return {std::to_string(n), n != 0 ? c.some : c.none, key == "calls" && n != 0 ? SOFT_RED : TEXT, icon};
  }
  return dash(icon);
}

PresenceView presence_view(const std::optional<Json>& phone, bool connected, double now) {
  const std::string dot = "\xE2\x97\x8F  ";
  if (!phone) return {dot + "Not connected", DIM, "", MUTED};
  const std::string line = presence_line(*phone, now);
  if (!connected) return {dot + "Hub offline", AMBER, "Last known: " + line, MUTED};
  if (device_online(*phone)) return {dot + "Online", GREEN, line, GREEN};
  return {dot + "Offline", RED, line, SOFT};
}

HeroView hero_view(const std::optional<Json>& phone, bool connected, double now) {
  if (!phone)
    return {"No phone connected", "Open Pelbo on your Android phone and connect it to this hub \xE2\x80\x94 it shows up here.",
            "", "No phone connected yet \xE2\x80\x94 open Pelbo on your Android phone to use these actions."};
  HeroView h;
  std::string name;
  for (const char* k : {"name", "hostname", "device_id"})
    if (name.empty()) name = nonempty_text(member(*phone, k));
  h.name = ellipsize(name, 40);
  const Json& t = member(*phone, "telemetry");
  std::string android = nonempty_text(member(t, "android_version"));
  if (!android.empty()) android = "Android " + android;
  if (android.empty()) android = nonempty_text(member(*phone, "platform"));
  if (android.empty()) android = "Android";
  std::vector<std::string> parts;
  if (std::string model = nonempty_text(member(t, "model")); !model.empty()) parts.push_back(model);
  parts.push_back(android);
  h.model = join(parts, " \xC2\xB7 ");
  h.seen = fmt_last_seen(member(*phone, "last_seen"), now);
  if (!connected)
    h.banner = "This PC isn't connected to the hub \xE2\x80\x94 reconnecting\xE2\x80\xA6";
  else if (!device_online(*phone))
    h.banner = "Phone is offline \xE2\x80\x94 actions work again as soon as it reconnects.";
  return h;
}

std::optional<PhoneLayout> phone_layout(double width) {
  if (width < 100) return std::nullopt;
  PhoneLayout l;
  l.cols = width >= 720 ? 2 : 1;
  l.tile_cols = width >= 640 ? 4 : 2;
  const double cell = (width - 24) / l.cols;
  l.presence_wrap = static_cast<int>(std::max(200.0, width - 150));
  l.banner_wrap = static_cast<int>(std::max(160.0, cell - 80));
  l.hint_wrap = static_cast<int>(std::max(160.0, cell - 96));
  return l;
}

std::string with_commas(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// ---- the model ------------------------------------------------------------

PhoneModel::PhoneModel(PageEnv env_, PhoneHost host_) : env(env_), host(std::move(host_)), _vol_job(env_.timer) {}

bool PhoneModel::reachable() const { return _phone && device_online(*_phone) && connected(); }

std::string PhoneModel::phone_name() const {
  std::string name = _phone ? nonempty_text(member(*_phone, "name")) : "";
  return name.empty() ? "your phone" : name;
}

const Json& PhoneModel::telemetry() const {
  static const Json none;
  return _phone ? member(*_phone, "telemetry") : none;
}

void PhoneModel::_update() {
  const Json devices = host.devices ? host.devices() : Json::object();
  std::optional<Json> phone = pick_phone(devices, _phone_id);
  std::optional<std::string> id;
  if (phone) id = text(member(*phone, "device_id"));
  if (id != _phone_id) {
    _phone_id = id;
    _notif_rows.clear();
    _notif_for.reset();
    _notif_ok_at.reset();
    _notif_hint.clear();
    _notif_error.clear();
    _notif_at = -1e9;
    ++_notif_version;
    _torch.reset();
    _vol_level.reset();
    // The level set for one phone never goes to another.
    _vol_job.cancel();
  }
  _phone = std::move(phone);
  render();
}

void PhoneModel::render() {
  const double now = env.clock.monotonic();
  const Json& t = telemetry();
  const Json& torch_on = member(t, "torch_on");
  if (torch_on.is_boolean() && now - _torch_user_ts > TORCH_HOLD_SEC) _torch = torch_on.get<bool>();
  if (auto level = finite(member(t, "volume_level"));
      level && !_vol_job.pending() && now - _vol_user_ts > VOLUME_HOLD_SEC)
    _vol_level = static_cast<int>(round_half_even(*level));
  if (host.render) host.render();
}

void PhoneModel::sync() {
  if (host.visible && !host.visible()) {
    _dirty = true;
    return;
  }
  _dirty = false;
  _update();
  _auto_fetch(false);
}

void PhoneModel::on_show() {
  sync();
  _auto_fetch(true);
}

// ---- notifications ----------------------------------------------------------

void PhoneModel::_auto_fetch(bool on_show) {
  if ((host.visible && !host.visible()) || !reachable() || _notif_busy) return;
  if (env.clock.monotonic() - _notif_at < PHONE_NOTIF_MIN_GAP_SEC) return;
  if (on_show || _notif_for != _phone_id || finite(member(telemetry(), "unread_notifications")) != _notif_unread)
    refresh_notifications();
}

void PhoneModel::refresh_notifications() {
  if (_notif_busy || !_phone_id) return;
  auto redraw = [this] {
    if (host.render_notifications) host.render_notifications();
  };
  if (!reachable()) return redraw();
  _notif_at = env.clock.monotonic();
  _notif_unread = finite(member(telemetry(), "unread_notifications"));
  const std::string id = *_phone_id;
  const bool sent = host.submit && host.submit(id, "phone_notifications", Json{{"limit", PHONE_NOTIF_LIMIT}},
                                               [this, id](const Json& answer) { _got_notifications(answer, id); });
  if (!sent) {
    _notif_error = ENGINE_DOWN;
    return redraw();
  }
  _notif_busy = true;
  redraw();
}

void PhoneModel::_got_notifications(const Json& raw, const std::string& device_id) {
  _notif_busy = false;
  const Json answer = raw.is_object() ? raw : Json{{"success", false}, {"error", "The phone sent an unexpected reply."}};
  if (device_id != _phone_id) return;
  const Json& access = member(answer, "access");
  const Json& success = member(answer, "success");
  if (access.is_boolean() && !access.get<bool>()) {
    _notif_hint = answer_text(answer, {"error"}, "Notification access is off on the phone.");
    _notif_rows.clear();
    _notif_error.clear();
    ++_notif_version;
  } else if (success.is_boolean() && !success.get<bool>()) {
    _notif_error = answer_text(answer, {"reply", "error"}, "The phone didn't answer.");
  } else {
    _notif_rows = normalize_notifications(member(answer, "notifications"), PHONE_NOTIF_LIMIT);
    _notif_hint.clear();
    _notif_error.clear();
    _notif_ok_at = env.clock.wall();
    ++_notif_version;
  }
  _notif_for = device_id;
  if (host.render_notifications) host.render_notifications();
}

NotifView PhoneModel::notif_view() const {
  static const std::vector<NotificationRow> none;
  NotifView v;
  const bool mine = _phone_id && _notif_for == _phone_id;
  v.rows = mine ? &_notif_rows : &none;
  v.version = _notif_version;
  if (!_phone_id)
    v.empty = "Connect your phone to see its notifications here.";
  else if (!_notif_hint.empty() || !v.rows->empty())
    v.empty = "";
  else if (_notif_busy)
    v.empty = "Loading notifications\xE2\x80\xA6";
  else if (!_notif_error.empty())
    v.empty = _notif_error;
  else if (!reachable())
    v.empty = connected() ? "Your phone is offline." : "Waiting for the hub\xE2\x80\xA6";
  else if (mine)
    v.empty = "No recent notifications.";
  else
    v.empty = "Loading notifications\xE2\x80\xA6";
  v.hint = _phone_id ? _notif_hint : "";
  v.status_color = DIM;
  if (_notif_busy) {
    v.status = "Loading\xE2\x80\xA6";
  } else if (!_notif_hint.empty()) {
  } else if (!_notif_error.empty() && !_notif_rows.empty()) {
    v.status = ellipsize(_notif_error, 48);
    v.status_color = SOFT_RED;
  } else if (_notif_ok_at && mine) {
    v.status = "Updated " + fmt_ago(*_notif_ok_at, env.clock.wall());
  }
  return v;
}

// ---- actions ----------------------------------------------------------------

std::optional<std::string> PhoneModel::_target(const std::string& title) {
  if (!_phone_id) {
    host.toast("No phone connected", "Open Pelbo on your Android phone so this PC can reach it.", "error", 4.5);
    return std::nullopt;
  }
  if (!reachable()) {
    host.toast(title, connected() ? phone_name() + " is offline." : "This PC isn't connected to the hub right now.",
               "error", 4.5);
    return std::nullopt;
  }
  return _phone_id;
}

std::optional<std::string> PhoneModel::_need(const std::string& field, const std::string& title,
                                             const std::string& prompt) {
  std::string typed = trim(host.field ? host.field(field) : "");
  if (!typed.empty()) return typed;
  host.toast(title, prompt, "error", 3.5);
  if (reachable() && host.focus) host.focus(field);
  return std::nullopt;
}

bool PhoneModel::_act(const std::string& action, const Json& payload, const std::string& success_text,
                      const std::string& title, std::function<void(const Json&)> done) {
  std::optional<std::string> id = _target(title);
  if (!id) return false;
  host.device_action(*id, action, payload, success_text, title, std::move(done));
  return true;
}

std::function<void(const Json&)> PhoneModel::_clear_after(const std::string& field, const std::string& sent) {
  return [this, field, sent](const Json& answer) {
    if (succeeded(answer) && trim(host.field(field)) == sent) host.set_field(field, "");
  };
}

void PhoneModel::ring() {
  _act("ring_device", Json(PHONE_RING()), "Ringing " + phone_name() + "\xE2\x80\xA6", "Ring " + phone_name());
}

void PhoneModel::stop_ring() {
  _act("stop_ring", Json::object(), "Stopped ringing.", "Stop ringing " + phone_name());
}

void PhoneModel::vibrate() { _act("vibrate", Json{{"ms", 600}}, phone_name() + " vibrated.", "Vibrate"); }

void PhoneModel::torch() {
  if (!_target("Flashlight")) return;
  const std::optional<bool> before = _torch;
  const bool on = before ? !*before : true;
  _torch = on;
  _torch_user_ts = env.clock.monotonic();
  if (host.render) host.render();
  // A failure puts back what was believed before this click, and the next
  // report applies at once.
  _act("flashlight", Json{{"on", on}}, std::string("Flashlight ") + (on ? "on." : "off."), "Flashlight",
       [this, before](const Json& answer) {
         if (succeeded(answer)) return;
         _torch = before;
         _torch_user_ts = 0;
         if (host.render) host.render();
       });
}

void PhoneModel::media(const std::string& which) {
  const std::string done = which == "prev" ? "Previous track." : which == "next" ? "Next track." : "Play / pause.";
  _act("phone_media", Json{{"action", which}}, done, "Phone media");
}

void PhoneModel::volume_moved(double value) {
  const int level = static_cast<int>(round_half_even(std::clamp(value, 0.0, 100.0)));
  if (_vol_level == level && !_vol_job.pending()) return;
  _vol_user_ts = env.clock.monotonic();
  _vol_level = level;
  _vol_pending = level;
  if (host.render) host.render();
  _vol_job.restart(PHONE_VOLUME_DEBOUNCE_MS, [this] { send_volume(); });
}

void PhoneModel::send_volume() {
  const int level = _vol_pending;
  std::optional<std::string> id = _target("Phone volume");
  if (!id) return;
  const bool sent = host.submit && host.submit(*id, "phone_volume", Json{{"level", level}}, [this, id](const Json& raw) {
    _vol_user_ts = env.clock.monotonic();
    const Json answer = raw.is_object() ? raw : Json::object();
    if (!succeeded(answer)) {
      host.toast("Phone volume", answer_text(answer, {"reply", "error"}, "The volume didn't change."), "error", 4.5);
      return;
    }
    auto got = finite(member(answer, "level"));
    if (!got || _vol_job.pending() || id != _phone_id) return;
    _vol_level = static_cast<int>(round_half_even(*got));
    if (host.render) host.render();
  });
  if (!sent) {
    host.toast("Phone volume", ENGINE_DOWN, "error", 4.5);
    return;
  }
  host.log("[UI] Phone volume " + std::to_string(level) + "%");
}

void PhoneModel::send_drop() {
  std::optional<std::string> typed = _need("send", "Send to phone", "Paste a link or type a note first.");
  if (!typed) return;
  const Json payload = quickdrop_payload(*typed);
  const std::string what = payload.contains("url") ? "Link" : "Note";
  _act("quickdrop", payload, what + " sent to " + phone_name() + ".", "Send to " + phone_name(),
       _clear_after("send", *typed));
}

void PhoneModel::send_clipboard() {
  const std::string clip = host.clipboard ? host.clipboard().value_or("") : "";
  if (trim(clip).empty()) {
    host.toast("Send clipboard", "The PC clipboard has no text to send.", "error", 4.5);
    return;
  }
  const std::size_t count = utf8::length(clip);
  if (count > CLIPBOARD_SEND_LIMIT) {
    host.toast("Send clipboard",
               "That's " + with_commas(static_cast<long long>(count)) +
                   " characters \xE2\x80\x94 too much for the phone's clipboard (up to " +
                   with_commas(static_cast<long long>(CLIPBOARD_SEND_LIMIT)) + ").",
               "error", 4.5);
    return;
  }
  _act("set_clipboard", Json{{"text", clip}}, "Copied to the phone's clipboard.", "Clipboard to " + phone_name());
}

void PhoneModel::send_file() {
  if (!host.pick_file) return;
  std::optional<std::string> path = host.pick_file("Send a file to " + phone_name());
  if (!path || path->empty()) return;
  const std::string name = path_utf8(utf8_path(*path).filename());
  host.toast("Send file", "Sending " + name + "\xE2\x80\xA6", "info", 4.5);
  host.upload(
      *path,
      [this, name](const Json& result) {
        if (succeeded(result))
          host.toast("Send file", answer_text(result, {"message"}, "Sent " + name + "."), "success", 4.5);
        else
          host.toast("Send file", answer_text(result, {"error"}, "The file wasn't sent."), "error", 4.5);
      },
      [this](const std::string& error) { host.toast("Send file", "The file wasn't sent: " + error, "error", 4.5); });
}

void PhoneModel::call() {
  std::optional<std::string> to = _need("call", "Call", "Type a name or number to call.");
  if (!to) return;
  _act("phone_call", Json{{"to", *to}}, "Calling " + *to + "\xE2\x80\xA6", "Call " + *to);
}

void PhoneModel::set_channel(const std::string& channel) {
  if (_channel == channel) return;
  _channel = channel;
  if (host.render) host.render();
}

void PhoneModel::message(const std::string& channel) {
  set_channel(channel);
  if (channel == "sms") {
    std::optional<std::string> to = _need("to", "SMS", "Who should get the text? Type a name or number.");
    if (!to) return;
    std::optional<std::string> msg = _need("message", "SMS", "Type the message first.");
    if (!msg) return;
    _act("phone_sms", Json{{"to", *to}, {"message", *msg}}, "Text sent to " + *to + ".", "SMS to " + *to,
         _clear_after("message", *msg));
    return;
  }
  const std::string to = trim(host.field("to"));
  std::optional<std::string> msg = _need("message", "WhatsApp", "Type the message first.");
  if (!msg) return;
  _act("phone_whatsapp", Json{{"to", to}, {"message", *msg}}, "WhatsApp is open on your phone \xE2\x80\x94 tap send.",
       to.empty() ? "WhatsApp" : "WhatsApp " + to, _clear_after("message", *msg));
}

void PhoneModel::to_entered() {
  if (trim(host.field("message")).empty()) {
    host.focus("message");
    return;
  }
  message(_channel);
}

void PhoneModel::open_app() {
  std::optional<std::string> app = _need("app", "Open app", "Type the app's name, like Spotify.");
  if (!app) return;
  _act("phone_open_app", Json{{"name", *app}}, "Opening " + *app + "\xE2\x80\xA6", "Open " + *app);
}

void PhoneModel::navigate() {
  std::optional<std::string> place = _need("navigate", "Navigate", "Type a place or an address.");
  if (!place) return;
  _act("phone_navigate", Json{{"destination", *place}, {"mode", "driving"}},
       "Directions to " + *place + " are open on your phone.", "Navigate");
}

void PhoneModel::alarm() {
  std::optional<std::string> typed = _need("alarm", "Alarm", "Type a time like 7:30 am, 19:05 or 7 pm.");
  if (!typed) return;
  std::optional<std::pair<int, int>> at = parse_alarm_time(*typed);
  if (!at) {
    host.toast("Alarm",
               "\xE2\x80\x9C" + ellipsize(*typed, 30) + "\xE2\x80\x9D isn't a time \xE2\x80\x94 try 7:30 am, 19:05 or 7 pm.",
               "error", 4.5);
    return;
  }
  _act("phone_alarm", Json{{"hour", at->first}, {"minute", at->second}, {"label", "Pelbo alarm"}},
       "Alarm set for " + fmt_clock(at->first, at->second) + ".", "Alarm");
}

void PhoneModel::timer() {
  std::optional<std::string> typed = _need("timer", "Timer", "Type the minutes, like 5 or 2.5.");
  if (!typed) return;
  std::optional<int> seconds = parse_timer_seconds(*typed);
  if (!seconds) {
    host.toast("Timer",
               "\xE2\x80\x9C" + ellipsize(*typed, 30) +
                   "\xE2\x80\x9D isn't a timer length \xE2\x80\x94 type minutes (up to 24 hours), like 5 or 2.5.",
               "error", 4.5);
    return;
  }
  _act("phone_timer", Json{{"seconds", *seconds}, {"label", "Pelbo timer"}},
       "Timer set for " + fmt_duration(*seconds) + ".", "Timer");
}

}  // namespace pelbo
