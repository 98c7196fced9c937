// What the Phone page decides without the toolkit: which phone it follows
// and when it switches, whether that phone is reachable, the hero, banner,
// presence and tile texts with their colours, the responsive grid, the
// believed torch and volume states, the notification fetches and their
// answers, and the one-click actions with their payloads, prompts and
// pop-ups. The view hands it the widgets' texts and the window's services
// through PhoneHost and draws what it reads back.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/pages/page_model.h"
#include "app_window/pages/presence.h"
#include "base/json.h"

namespace pelbo {

inline constexpr double PHONE_NOTIF_MIN_GAP_SEC = 15.0;
inline constexpr long long PHONE_VOLUME_DEBOUNCE_MS = 300;
inline constexpr std::size_t CLIPBOARD_SEND_LIMIT = 50000;
// How long a user's torch click, and a user's volume move or a volume
// answer, outweigh what the phone's heartbeats report.
inline constexpr double TORCH_HOLD_SEC = 8.0;
inline constexpr double VOLUME_HOLD_SEC = 3.0;

struct PhoneTile {
  std::string key, title, icon, accent;
};
// The eight status tiles in display order.
const std::vector<PhoneTile>& TILES();

struct NetworkLook {
  std::string type, label, icon;
};
// The network tile's label and badge by the lower-cased network type.
const std::vector<NetworkLook>& NETWORKS();

// One tile as drawn: "—" always comes with an empty sub line and TEXT.
struct TileView {
  std::string value = "—", sub, color, icon;
  bool operator==(const TileView&) const = default;
};
// The tile `key` from a phone's telemetry; `online` lets the ping show.
TileView tile_view(const std::string& key, const Json& telemetry, bool online);

struct PresenceView {
  std::string pill, pill_color, line, line_color;
  bool operator==(const PresenceView&) const = default;
};
// The status pill and presence line; `now` is wall-clock seconds.
PresenceView presence_view(const std::optional<Json>& phone, bool connected, double now);

struct HeroView {
  std::string name, model, seen, banner;  // banner "" for none
};
HeroView hero_view(const std::optional<Json>& phone, bool connected, double now);

// The grid for a scroll area of `width` unscaled pixels: page columns,
// tile columns and the wrap lengths of the presence line, the banner and
// the notification hint.
struct PhoneLayout {
  int cols = 0, tile_cols = 0;
  int presence_wrap = 0, banner_wrap = 0, hint_wrap = 0;
  bool operator==(const PhoneLayout&) const = default;
};
// None below 100 (the page is not mapped yet).
std::optional<PhoneLayout> phone_layout(double width);

// A whole number with commas between thousands: 50000 → "50,000".
std::string with_commas(long long n);

// The window's services and the page's widgets, as the model uses them.
// Every callback runs on the window's thread; answers come back on it too.
struct PhoneHost {
  std::function<Json()> devices;     // a copy of the engine's device map
  std::function<bool()> connected;   // the engine is connected to the hub
  std::function<bool()> visible;     // the page is shown
  std::function<void(const std::string& title, const std::string& message, const std::string& kind,
                     double duration)>
      toast;
  std::function<void(const std::string& line)> log;
  // The window's device action: the pop-up of the answer, then `done`.
  std::function<void(const std::string& device_id, const std::string& action, const Json& payload,
                     const std::string& success_text, const std::string& title,
                     std::function<void(const Json& answer)> done)>
      device_action;
  // The action straight to the engine, without pop-ups; false when the
  // engine's loop isn't running. `done` gets the answer (or a failure
  // record).
  std::function<bool(const std::string& device_id, const std::string& action, const Json& payload,
                     std::function<void(const Json& answer)> done)>
      submit;
  // The action fields by key: "send", "call", "to", "message", "app",
  // "navigate", "alarm", "timer".
  std::function<std::string(const std::string& field)> field;
  std::function<void(const std::string& field, const std::string& text)> set_field;
  std::function<void(const std::string& field)> focus;
  std::function<std::optional<std::string>()> clipboard;
  // The system's open dialog; none when cancelled.
  std::function<std::optional<std::string>(const std::string& title)> pick_file;
  // Sends a file to the hub's file store for the phone, in the worker pool.
  std::function<void(const std::string& path, std::function<void(const Json& result)> done,
                     std::function<void(const std::string& error)> failed)>
      upload;
  std::function<void()> render;                // redraw everything from the model
  std::function<void()> render_notifications;  // redraw the notifications card
};

// What the notifications card shows now.
struct NotifView {
  const std::vector<NotificationRow>* rows = nullptr;  // never null
  unsigned long long version = 0;
  std::string empty, status, status_color, hint;
};

class PhoneModel {
 public:
  PhoneModel(PageEnv env, PhoneHost host);

  PageEnv env;
  PhoneHost host;

  std::optional<Json> _phone;
  std::optional<std::string> _phone_id;
  bool _dirty = true;
  std::string _channel = "sms";
  std::optional<bool> _torch;
  double _torch_user_ts = 0;
  std::optional<int> _vol_level;
  OneShot _vol_job;
  int _vol_pending = 0;
  double _vol_user_ts = 0;

  std::vector<NotificationRow> _notif_rows;
  std::optional<std::string> _notif_for;
  double _notif_at = -1e9;
  std::optional<double> _notif_ok_at;
  std::optional<double> _notif_unread;
  bool _notif_busy = false;
  std::string _notif_hint, _notif_error;
  unsigned long long _notif_version = 0;

  bool reachable() const;
  bool connected() const { return host.connected && host.connected(); }
  std::string phone_name() const;
  const Json& telemetry() const;

  // Chooses the phone from the engine's map (a switch resets the
  // notification, torch and volume state) and renders.
  void _update();
  // Applies the reported torch and volume unless the user's recent move
  // holds them, then redraws.
  void render();
  void sync();
  void on_show();

  // Notifications.
  void _auto_fetch(bool on_show);
  void refresh_notifications();
  void _got_notifications(const Json& answer, const std::string& device_id);
  NotifView notif_view() const;

  // The actions.
  void ring();
  void stop_ring();
  void vibrate();
  void torch();
  void media(const std::string& which);  // "prev", "play_pause" or "next"
  void volume_moved(double value);
  void send_drop();
  void send_clipboard();
  void send_file();
  void call();
  // "sms" or "whatsapp"; makes it the Enter channel first.
  void message(const std::string& channel);
  // Enter in the To field: send when a message is typed, else move on.
  void to_entered();
  void open_app();
  void navigate();
  void alarm();
  void timer();

  // The gate: the followed phone's id when an action may go out now, else
  // the pop-up saying why.
  std::optional<std::string> _target(const std::string& title);
  // The trimmed text of a field, or the prompt when it is empty.
  std::optional<std::string> _need(const std::string& field, const std::string& title, const std::string& prompt);
  // Passes the gate and hands the action to the window; false when refused.
  bool _act(const std::string& action, const Json& payload, const std::string& success_text,
            const std::string& title, std::function<void(const Json&)> done = {});
  // Empties the field after a success while it still holds what was sent.
  std::function<void(const Json&)> _clear_after(const std::string& field, const std::string& sent);

 private:
  void send_volume();
  void set_channel(const std::string& channel);
};

}  // namespace pelbo
