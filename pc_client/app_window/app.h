// The window: the one Tk window of the program, a thin front over the hub
// engine. Other threads reach it only through post (a queue it owns and they
// hold weakly) and run_bg (the "pelbo-ui" pool); the pump drains the queue on
// the window's thread. It hosts the pages of its PAGES table and routes the
// engine's reports into them.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_window/internet_probe.h"
#include "app_window/page.h"
#include "app_window/status_display.h"
#include "app_window/ui_pump.h"
#include "app_window/voice_pill.h"
#include "base/clock.h"
#include "base/json.h"
#include "client.h"
#include "executor.h"
#include "hey_pelbo.h"
#include "tk/button.h"
#include "tk/label.h"
#include "tray.h"
#include "welcome_guide.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo {

class PelboDesktopApp;
class ToastManager;
struct TrayActions;
class WidgetKit;
class ConfirmDialog;
class QuickDropDialog;
class Mp3Player;
class TkWaker;
class SingleInstance;
namespace platform {
class ScreenSource;
}
namespace meeting_bridge {
class MeetingBridge;
}

// One row of the page table: key, sidebar label and how the page is made
// (given the interpreter, the content frame, the key and the app).
struct PageRow {
  std::string key;
  std::string label;
  std::function<std::unique_ptr<BasePage>(tk::Interp&, const std::string&, const std::string&, PelboDesktopApp*)>
      factory;
};

// Where the window sits, in logical units (size) and device pixels (left, top).
struct WindowPlacement {
  int width = 0, height = 0, left = 0, top = 0, min_width = 0, min_height = 0;
};
// Centred, lifted 20 units, at most 1180 x 760 and 94 % x 88 % of the screen
// of sw x sh device pixels at window scaling w.
WindowPlacement place_window(int sw, int sh, double w);

// The panel brightness from the read's output: digits alone give the level
// held to 0..100; anything else none.
std::optional<int> parse_brightness(const std::string& output);
// Reads the panel brightness with the fixed PowerShell command (10 s); none
// where there is no such panel or PowerShell.
std::optional<int> read_panel_brightness();

// The toast kind of an engine pop-up's title, and the title as shown.
std::string notify_kind(const std::string& title);
std::string notify_title(const std::string& title);

struct AppOptions {
  std::vector<PageRow> pages;
  const Clock* clock = nullptr;     // none: the system clock
  Sleeper* sleeper = nullptr;       // none: real waits (the engine's restart pause)
  UiTimer* timer = nullptr;         // none: the toolkit's timers
  // Whether a window still waits for its paint; none: the system's.
  std::function<bool()> paint_pending;
  // Makes the engine with the window's five callbacks (each only posts);
  // the program's is make_agent_node, whose executor's pop-ups thus become
  // `_on_notify`. None: the window runs without an engine.
  std::function<std::shared_ptr<PCClientNode>(EngineCallbacks)> make_node;
  // Starts the engine's thread; none: a named thread of the system's.
  std::function<std::jthread(std::string name, std::function<void(std::stop_token)> fn)> spawn_thread;
  std::optional<std::pair<int, int>> screen;  // none: the display's size
  // Reads the panel brightness; none: the system's read.
  std::function<std::optional<int>()> read_brightness;
  // The static specs, fast (false) or in full (true); none: the system's.
  std::function<Json(bool include_slow)> read_specs;
  // One offline telemetry sample; none: the telemetry collector's.
  std::function<Json()> collect_telemetry;
  std::optional<double> heartbeat_sec;  // none: HEARTBEAT_INTERVAL_SEC
  // Where the toasts find the monitors; none: the system's.
  platform::ScreenSource* screen_source = nullptr;
  // Where the hub outage check tries the internet, in order.
  std::vector<ProbeEndpoint> probe_endpoints = INTERNET_PROBES();
  double probe_timeout_sec = INTERNET_PROBE_TIMEOUT_SEC;
  // Shows a toast; none: the window's toast manager.
  std::function<void(const std::string& title, const std::string& message, const std::string& query,
                     const std::string& kind, double duration)>
      toast;
  // Makes the wake word with the window's two callbacks; none: the wake
  // word on this PC's microphone, speaking through the quiet executor.
  std::function<std::unique_ptr<hey_pelbo::HeyPelbo>(hey_pelbo::HeyPelbo::OnState, hey_pelbo::HeyPelbo::OnReply)>
      make_voice;
  // Opens a folder in the file manager; none: the shell's.
  std::function<void(const std::string& folder)> open_folder;
  // Runs a local action for run_action (tests); none: the engine's executor.
  std::function<Json(const std::string& action, const Json& payload)> execute_action;

  // The launch: hidden in the tray (`--tray`), and the one-copy lock whose
  // signals the window hears and which it releases at quit.
  bool start_hidden = false;
  SingleInstance* instance = nullptr;
  // The tray icon's backend; none: the system's notification area.
  TrayIcon::BackendFactory make_tray_backend;
  // Opens a link in the default browser (in the pool); none: the system's.
  std::function<void(const std::string& url)> open_url;
  // The sign-in window on its own thread; none: the real one.
  std::function<bool(const std::string& device_id, const std::string& device_name, const std::string& hub)> run_setup;
  // Asks the sign-out question; none: the system's yes/no box, or the
  // window's own question where the system has none.
  std::function<std::optional<bool>(const std::string& title, const std::string& text)> ask_yes_no;
  // The `.env` files sign-out clears the key in; none: the sign-in's files.
  std::function<std::vector<std::filesystem::path>()> env_files;
  // What the guide asks of the system; the meeting bridge the extension
  // window follows (none: the process-wide one).
  welcome_guide::GuideHooks guide_hooks;
  meeting_bridge::MeetingBridge* bridge = nullptr;
  // Destroys the window at the end of quitting (false only in tests that
  // keep looking at it).
  bool destroy_on_quit = true;
};

class PelboDesktopApp;
// The window's main: makes the window on this thread (the program's pages
// unless `options` gives others), runs it until it is destroyed, then stops
// the engine and the tray if quitting did not, and waits up to 2 s for the
// engine's thread. `started` sees the window once it runs (tests).
void app_main(bool start_hidden, SingleInstance* instance, AppOptions options,
              const std::function<void(PelboDesktopApp&)>& started = {});

// Sign-out's change to the `.env` files: in each file that exists, the
// lines beginning with "PELBO_REMOTE_TOKEN=" go and an empty
// "PELBO_REMOTE_TOKEN=" line is appended, each line ended by a line feed.
// Files that do not exist are left alone; gives the files that still hold
// a key because they could not be read or written.
std::vector<std::filesystem::path> clear_saved_key(const std::vector<std::filesystem::path>& files);

class PelboDesktopApp {
 public:
  static constexpr const char* APP_ID = "Pelbo.PC.CommandCenter";
  static constexpr double HUB_DOWN_ALERT_SEC = 180;
  static constexpr std::size_t MAX_LOG_LINES = 500;
  static constexpr double ENGINE_RESTART_SEC = 5;
  // The pages not shown are built one at a time, the first PREBUILD_FIRST_MS
  // after start-up and each further one PREBUILD_NEXT_MS after the last.
  static constexpr long long PREBUILD_FIRST_MS = 1500, PREBUILD_NEXT_MS = 120, PAINT_WAIT_MS = 50;

  PelboDesktopApp(tk::Interp& tk, AppOptions options);
  ~PelboDesktopApp();
  PelboDesktopApp(const PelboDesktopApp&) = delete;
  PelboDesktopApp& operator=(const PelboDesktopApp&) = delete;

  tk::Interp& tk;
  const Clock& clock;
  std::atomic<bool> closing{false};
  double scale = 1.0;
  std::shared_ptr<PCClientNode> node;
  WorkerPool pool{4, "pelbo-ui"};
  std::unique_ptr<WidgetKit> kit;
  std::unique_ptr<ToastManager> toasts;
  // A second executor whose pop-ups go nowhere, for actions that must stay quiet.
  std::shared_ptr<LocalExecutor> silent_executor;

  // The brand images: the header's logo (a themed image, 34 units), the
  // assistant's avatar for canvases (30 and 56 units), the window icons.
  std::string logo, avatar_photo, avatar_large_photo;
  std::vector<std::string> window_icons;

  int px(double value) const;
  std::string glyph(const std::string& name) const;

  // The engine thread, the first passes of the pump and the tick, a fast
  // read of the specs and a full one 4 s later, and the prebuilding 1.5 s
  // later, once the window stands drawn.
  void start();
  // One pass of the pump now.
  void pump();

  // From any thread: queues `fn` for the window's thread; dropped once
  // closing or after the window is gone.
  void post(UiCall fn);
  UiPoster poster() const { return UiPoster(queue_); }
  // The window thread's one-shot timers, for the pages' models.
  UiTimer& timer() const { return *timer_; }
  template <class R>
  void run_bg(std::function<R()> fn, std::function<void(R)> on_done = {},
              std::function<void(std::exception_ptr)> on_error = {}) {
    pelbo::run_bg<R>(pool, poster(), closing, std::move(fn), std::move(on_done), std::move(on_error), report_poster());
  }
  void run_bg(std::function<void()> fn, std::function<void()> on_done = {},
              std::function<void(std::exception_ptr)> on_error = {});

  // The app log.
  void local_log(const std::string& text);
  void _on_log(const std::string& time, const std::string& text);
  void _report(const std::string& text);
  std::deque<std::pair<std::string, std::string>> log_lines;
  std::string last_error;

  // Pages.
  std::string content;
  std::vector<PageRow> page_table;
  std::map<std::string, std::unique_ptr<BasePage>> pages;
  std::optional<std::string> current;
  BasePage* page(const std::string& key) const;
  void show_page(const std::string& key);
  // Builds the first page not built yet, and arms the next step. Each step
  // waits for the window to stand drawn first: a page build holds the
  // window's thread (seconds under Wine), and no paint may wait behind it.
  void _prebuild_pages();
  void _prebuild_after(long long ms);
  // Runs `fn` at the event loop's next idle turn at which no window waits
  // for its paint; till then it looks again every PAINT_WAIT_MS.
  void _when_drawn(std::function<void()> fn);
  void _on_mousewheel(const std::string& widget, int delta);
  void hide_current_page();
  void show_current_page();
  std::function<void()> restyle;  // after every page switch (the sidebar)
  // Puts the status display on the header, the sidebar and the tray.
  std::function<void(const StatusView&)> render_status;

  // Engine routes (window thread).
  void _start_node();
  bool join_node(double seconds);
  // The tray's "Reconnect to hub", and after a sign-in: a toast, then the
  // engine's reconnect, or a new engine thread when it was stopped (once
  // the old thread has ended).
  void reconnect_hub();
  void _on_status(const std::string& state, const std::string& detail);
  void _on_event(const Json& message);
  void _on_presence_alert(const Json& message);
  void _on_telemetry(const Json& record);
  void _sample_offline();
  void _on_notify(const std::string& title, const std::string& message, const std::string& query);
  // A read of the static specs; `full` for the full one.
  void _got_specs(const Json& specs, bool full = false);
  void _read_specs(bool include_slow);
  void _got_brightness(std::optional<int> level);
  void _tick();
  // Whether a second's tick can change what the user sees: the status isn't
  // online yet (its countdown, the sampling offline), no telemetry came, or
  // a page that ticks is on the screen. Otherwise the tick only comes for
  // its 30 s duties.
  bool _tick_each_second() const;
  // Brings a tick that waits for its 30 s duty to the next second, for a
  // change that makes the seconds count again (a showing, a page, a status).
  void _tick_soon();
  // Works out the status display (kept in `status_display`) and hands it to
  // the render_status hook.
  void _render_status();
  // Every 30th tick: after HUB_DOWN_ALERT_SEC of outage, and only when the
  // internet answers, one alert per outage.
  void _check_hub_down();

  void toast(const std::string& title, const std::string& message, const std::string& query = {},
             const std::string& kind = "info", double duration = 4.5);
  void copy_text(const std::string& text);

  // The quit order, then a wait of up to 2 s for the engine's thread.
  void quit();

  // Header and sidebar (app_header.cpp).
  void _build_header();
  void _build_sidebar();
  void _bind_shortcuts();
  void _nav_style();
  void _update_activity_badge();
  void _focus_assistant();
  // Puts a status display on the tray and, unless the window is withdrawn,
  // on the header and the sidebar: the render_status hook's own work.
  void _paint_status(const StatusView& view);
  std::string _short_hub() const;
  std::string _web_url(const std::string& path) const;
  void open_dashboard();
  void open_voice_call();
  std::optional<tk::Label> badge, hub_label, device_label, activity_badge, side_status, side_detail, side_actions;
  std::map<std::string, tk::Button> nav;
  std::optional<tk::Button> side_signout_btn;
  bool side_sign_in = false;  // the sidebar's lower button signs in again
  std::map<std::string, std::string> text_cache;
  int activity_badge_shown = -1;  // the count on the activity badge; 0 none, -1 not yet placed

  // Window life (app_life.cpp).
  std::unique_ptr<TrayIcon> tray;
  SingleInstance* instance = nullptr;
  bool window_hidden = false;
  bool tray_hint_shown = false;
  bool sign_in_offered = false;
  std::optional<std::string> guide_window, extension_window;
  bool tray_running() const;
  void _make_tray();
  void _on_window_close();
  void hide_window(bool hint = true);
  void show_window();
  void show_window_only();
  // What a withdrawn window paints as it shows again: the status, the
  // activity count and the current page of that moment, and the tick's
  // seconds where they count.
  void _on_shown();
  void _maybe_open_guide();
  void open_guide();
  void open_extension_setup();
  void _autostart_changed(const autostart::AutostartResult& result);
  void pair_with_account();
  void _offer_pairing();
  void sign_out_hub();
  void _sign_out();
  void quit_app();

  // The wake word and its controls (app_voice.cpp), on the window's thread.
  std::unique_ptr<hey_pelbo::HeyPelbo> voice;
  std::unique_ptr<VoicePill> voice_pill;
  // Redraws the tray menu's check marks; none while there is no tray.
  std::function<void()> refresh_tray;
  // Whether the wake word runs and is muted, for the tray's thread; a
  // listener whose thread ended on a failure counts as off.
  std::atomic<bool> voice_on{false}, voice_muted{false};
  bool voice_running() const;
  // Brings voice_on and voice_muted up to the wake word and redraws the
  // tray's check marks when they changed.
  void _voice_flags();
  void start_hey_pelbo();
  void toggle_hey_pelbo();
  void toggle_mic_mute();
  void train_hey_pelbo();
  void talk_now();
  void _voice_state(const std::string& state, const std::string& detail);
  void _voice_reply(const Json& reply);
  void _voice_trained(const Json& outcome);
  // 2.5 s after the start: the wake word when the prefs have it on.
  void _voice_autostart();
  // At quit: stops the wake word without changing the prefs.
  void _stop_voice();
  // Adds the tray's wake-word entries: the actions (toggle_voice,
  // toggle_mic, talk, train_voice), which the tray hands to this thread, and
  // the check marks (voice_enabled, mic_muted), safe from the tray's thread.
  void add_voice_tray_actions(TrayActions& tray);
  UiTimer& timer() { return *timer_; }
  // The window's dialogs, each made on first use.
  ConfirmDialog& confirm();
  QuickDropDialog& quickdrop();

  // The window's own actions (window_actions.cpp). Each reports on the
  // window's thread; `on_result` gets the result map.
  using ResultCallback = std::function<void(const Json& result)>;
  // One action of this PC's executor, in the worker pool.
  void run_action(const std::string& action, const Json& payload, const std::string& label,
                  ResultCallback on_result = {});
  // One action on another device of the account, through the hub.
  void device_action(const std::string& device_id, const std::string& action, const Json& payload,
                     const std::string& success_text, const std::string& label, ResultCallback on_result = {});
  // Rings the phone the Phone page follows, else the likeliest online one.
  void ring_phone();
  // The Tools page's tiles.
  void tool_admin_powershell();
  void tool_task_manager();
  void tool_flush_dns();
  void tool_system32();
  void tool_screenshot();
  void tool_lock();
  void tool_toggle_mute();
  void tool_specs_summary();
  // Plays a base64 MP3 (a spoken reply) in the worker pool, replacing the
  // one that plays; _stop_audio stops it and closes the device at quit.
  void play_audio(const std::string& audio_b64);
  void _stop_audio();
  // The audio lock and state; shared with the playback tasks.
  std::shared_ptr<Mp3Player> audio;

  // State the routes keep.
  std::pair<std::string, std::string> status{"connecting", ""};
  double status_time = 0;
  Json specs = Json::object();
  bool specs_full = false;  // the full read of the specs has come
  std::string device_line;  // the header's device line, from the specs
  Json telemetry = Json::object();
  Json server_info = Json::object();
  int unseen_activity = 0;
  bool history_seeded = false;
  bool brightness_asked = false;
  double telemetry_time = 0;
  bool local_sampling = false;
  long long tick_count = 0;  // seconds since the first tick
  bool tick_waits_ = false;  // the tick armed waits for its 30 s duty
  std::optional<double> hub_down_since;
  bool hub_down_alerted = false;
  bool hub_down_probing = false;
  StatusView status_display;
  std::map<std::string, std::string> jobs;

 private:
  std::function<void(const std::string&)> report_poster();
  std::function<Json(const std::string&, const Json&)> _local_actions();
  void _make_brand_images();
  // Stops the timers, the queue, the toasts, the wake word, the audio and
  // the pool; safe more than once.
  void _release();

  AppOptions options_;
  std::shared_ptr<UiQueue> queue_ = std::make_shared<UiQueue>();
  std::unique_ptr<UiTimer> own_timer_;
  UiTimer* timer_;
  std::unique_ptr<UiPump> pump_;
  // Wakes the sleeping pump when another thread posts (with the toolkit's
  // own timers only: a test's timer drives the pump itself).
  std::unique_ptr<TkWaker> waker_;
  // False from quit on; held by the engine thread and by one-shot timers,
  // which may fire after the window is gone.
  std::shared_ptr<std::atomic<bool>> alive_;
  std::function<void()> while_open(std::function<void()> fn) const;
  std::optional<std::jthread> node_thread_;
  std::shared_future<void> node_done_;
  // A reconnect came while the stopped engine's thread was still ending.
  bool restart_node_ = false;
  bool node_ending() const;
  // Sets the engine running and starts its thread; a failure leaves it stopped.
  void _restart_node();
  // Posted by the engine thread as it ends.
  void _node_ended();
  std::unique_ptr<ConfirmDialog> confirm_;
  std::unique_ptr<QuickDropDialog> quickdrop_;
};

}  // namespace pelbo
