// The agent's tray icon: the hub connection as a coloured dot on the logo and
// in the tooltip, a left click that opens the window, and a menu of the
// window's everyday actions. It runs on the thread "pelbo-tray"; every menu
// choice is handed to the window's UI thread through its dispatcher, except
// Start with Windows, which changes the autostart entry on the tray thread
// and then hands its result over.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "autostart.h"
#include "platform/tray.h"

namespace pelbo {

inline constexpr std::size_t TIP_LIMIT = 127;
inline constexpr const char* TRAY_ICON_NAME = "ZavirOV";

struct StateText {
  const char* state;
  const char* text;
};
inline constexpr StateText STATE_TEXT[] = {
    {"online", "Online"}, {"connecting", "Connecting…"}, {"offline", "Offline"}, {"stopped", "Stopped"}};

// What the window gives the icon: actions run on the UI thread through the
// dispatcher (open, dashboard, call, ring_phone, reconnect, quit,
// toggle_voice, toggle_mic, talk, train_voice, pair, guide, extension,
// sign_out), the one action with an argument, and the predicates of the
// check marks (voice_enabled, mic_muted), read on the tray thread: they may
// only read values that are safe to read from any thread.
struct TrayActions {
  std::map<std::string, std::function<void()>> actions;
  std::function<void(const autostart::AutostartResult&)> autostart_changed;
  std::map<std::string, std::function<bool()>> predicates;
};

// The tooltip: "Pelbo PC — " with the state's word (and the latency when
// online), then the hub name on a line of its own; at most TIP_LIMIT
// characters.
std::string tooltip(std::string_view state, std::optional<long long> latency_ms, std::string_view hub);
// The menu's first line.
std::string menu_header(std::string_view state, std::string_view hub);

class TrayIcon {
 public:
  // Puts a call on the UI thread.
  using Dispatcher = std::function<void(std::function<void()>)>;
  using BackendFactory = std::function<std::unique_ptr<platform::TrayBackend>()>;

  // `make_backend` defaults to the system's tray.
  TrayIcon(Dispatcher dispatch, TrayActions actions, std::string hub = "", BackendFactory make_backend = {});
  // Removes the icon without waiting for its thread.
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether the system has a notification area for the icon.
  bool available();
  // True while the tray thread lives.
  bool running() const;
  // Draws the images, reads the autostart entry and shows the icon; gives
  // `running` without doing anything when there is no tray or the icon was
  // made already.
  bool start();
  // The window's display state and, when online, the latency. Changes on
  // the icon only what changed; nothing before start.
  void set_status(std::string_view state, std::optional<long long> latency_ms = std::nullopt);
  // Redraws the menu so that the check marks follow the window.
  void refresh();
  // Re-reads the autostart entry and redraws the menu when it changed.
  void refresh_autostart();
  // Removes the icon and waits up to `timeout_sec` for the tray thread.
  void stop(double timeout_sec = 2.0);

  // The menu as it is now, top to bottom.
  platform::TrayMenu build_menu() const;
  std::string state() const;
  std::string current_tooltip() const;
  std::string current_header() const;
  bool autostart_flag() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
