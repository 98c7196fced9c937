// The Server page without the toolkit: the state the page holds, when it
// reads the hub's server monitor, which server device it follows, how it
// sends server actions and words their failures, the Overview's actions,
// and every text the view shows. The view draws from this state and is
// told what to redraw through ServerView; the window's services reach it
// through ServerHost, so tests drive it on a fake clock with a recording
// host.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app_window/server/server_format.h"
#include "app_window/server/server_terminal_model.h"
#include "base/clock.h"
#include "base/json.h"
#include "client.h"
#include "term_session.h"
#include "tk/palette.h"

namespace pelbo {

// What the page uses of the window. Every call but post runs on the UI thread.
class ServerHost {
 public:
  virtual ~ServerHost() = default;
  virtual const Clock& clock() const = 0;
  virtual bool closing() const = 0;
  // A poster that any thread may call, also after the window is gone: it
  // runs the call on the UI thread, or drops it once closing.
  virtual std::function<void(std::function<void()>)> poster() = 0;
  // A blocking hub REST call in the worker pool; the answer or the failure
  // comes back on the UI thread.
  virtual void hub_call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                        double timeout, std::function<void(Json)> done,
                        std::function<void(std::exception_ptr)> failed) = 0;
  // The engine; none without one.
  virtual PCClientNode* node() = 0;
  // Whether the engine is connected, and a copy of its device mirror.
  virtual bool engine_connected();
  virtual Json devices();
  virtual void toast(const std::string& title, const std::string& message, const std::string& kind = "info",
                     double duration = 4.5) = 0;
  virtual void log(const std::string& text) = 0;
  // The window's confirmation question; `on_confirm` runs once when confirmed.
  virtual void confirm(const std::string& heading, const std::string& message, const std::string& button,
                       std::function<void()> on_confirm, bool danger) = 0;
  // The page's text viewer: titled `name`, filled by `load` now and on
  // each Refresh. `load` gets `done`, which takes the text or an error.
  using TextDone = std::function<void(std::optional<std::string> text, const std::string& error)>;
  virtual void text_dialog(const std::string& name, std::function<void(TextDone)> load) = 0;
  // One-shot timers of the UI thread.
  virtual std::string arm(long long ms, std::function<void()> fire) = 0;
  virtual void cancel(const std::string& handle) = 0;
  // Opens an address in the default web browser (in the worker pool).
  virtual void open_url(const std::string& url) = 0;
};

// What the model asks the view to redraw. Each does nothing by default.
class ServerView {
 public:
  virtual ~ServerView() = default;
  virtual void render() {}           // the whole Overview
  virtual void render_header() {}    // chip, subtitle, buttons, times
  virtual void render_resources() {}
  virtual void render_apps() {}
  virtual void render_sites() {}
  virtual void rerender_services() {}
  virtual void render_times() {}
  // Readiness changed: the tabs apply `ready` and `hint`.
  virtual void apply_ready(bool /*ready*/, const std::string& /*hint*/) {}
  // The shown tab's first read (the tab Parts' `_tab_shown` rows).
  virtual void tab_shown() {}
  // The shown tab's periodic re-read, once a second while shown.
  virtual void tab_tick() {}
  // The live shell closed; the Terminal tab disables its view.
  virtual void term_closed(bool /*quiet*/) {}
  // The tab names built so far and the terminal mode, for the readiness signature.
  virtual std::string tabs_signature() const { return {}; }
};

// Picks the followed server among the devices (a map or a list): stays with
// `current_id` while it is online or no server is; else the greatest
// (online, last_seen), the first on a tie. None without a server.
std::optional<Json> pick_server(const Json& devices, const std::optional<std::string>& current_id);

// The card columns for an Overview `width` in unscaled pixels: 0 below 100
// (not on screen yet), 2 from 960, else 1.
int layout_columns(double width);
// The problem messages' wrap width and the banner's for a width.
int problems_wrap(double width);
int banner_wrap(double width);

// The request the engine sends for a server action: the action's own wait
// when it is above the engine's, else the engine's.
HubRequest server_action_request(const PCClientNode& engine, const std::string& device_id,
                                 const std::string& action, const Json& payload);

// A read failure as the page words it, and whether the hub was out of reach.
struct ReadFailure {
  std::string message;
  bool offline = false;
};
ReadFailure status_failure(std::exception_ptr error);

class ServerModel {
 public:
  ServerModel(ServerHost& host, ServerView& view);
  ~ServerModel();
  ServerModel(const ServerModel&) = delete;
  ServerModel& operator=(const ServerModel&) = delete;

  ServerHost& host;
  ServerView& view;

  // Lifecycle, as the window calls the page.
  bool built = false;
  bool visible = false;
  void on_built();
  void on_show();
  void on_hide();
  void tick();
  void sync_device();
  void on_device(const Json& device);
  void destroy();

  // Status read.
  std::optional<Json> status;
  std::string error;
  bool offline = false;
  int fetching = 0;
  bool sites_busy = false;
  int manual = 0;
  long long seq = 0, ok_seq = 0;
  double fetch_at = FAR_PAST;
  std::optional<double> ok_at;
  std::string job;
  void fetch(bool sites = false, bool manual = false, bool force = false);
  void refresh();
  void check_sites();
  void got_status(long long n, bool sites, bool was_manual, const std::optional<Json>& answer,
                  std::exception_ptr failure);
  void schedule_fetch(long long ms);

  // Server device and readiness.
  std::optional<Json> server;
  std::optional<std::string> server_id;
  bool dev_dirty = true;
  std::optional<bool> ready;
  std::optional<std::string> ready_sig;
  std::string tab = "Overview";
  bool reachable() const;
  std::string not_ready_text() const;
  // The readiness pass: applies a changed readiness to every tab.
  void render_ready();

  // Server actions.
  using ResultFn = std::function<void(const Json&)>;
  void action(const std::string& name, const Json& payload, ResultFn done);
  bool need_ready(const std::string& label);

  // Overview actions and their busy sets.
  std::set<std::string> muting, restarting, site_busy;
  std::set<std::pair<std::string, std::string>> controlling;
  std::optional<Json> agent;
  bool agent_busy = false;
  double agent_at = FAR_PAST;
  bool adding_site = false;
  std::string site_msg, site_msg_color = DIM;
  std::string site_field;    // the website field's text, set by the view
  bool clear_field = false;  // a good add emptied the field; the view clears it
  void show_app_logs(const std::string& name);
  void restart_app(const std::string& name);
  void control(const std::string& kind, const std::string& name, const std::string& action);
  void control_logs(const std::string& kind, const std::string& name);
  void set_muted(const std::string& key, bool mute);
  void toggle_site(const std::string& domain);
  void open_site(const std::string& domain);
  void remove_site(const std::string& domain);
  // Adds the website typed in `site_field`.
  void add_site();
  void maybe_agent(bool force = false);
  // After a control of a service answered, when the System tab's services
  // view was read before: reads it again (the System tab sets this).
  std::function<void()> reload_services;

  // The live shell.
  TerminalLinkFactory link_factory = default_terminal_link_factory();
  std::unique_ptr<TerminalLink> link;
  std::string term_state = "idle";
  std::string term_mode = "Live";
  bool term_autoconnect = true;
  void term_disconnect(bool quiet = false);
  // A new live session on the followed server (a current one is closed
  // quietly first): the link is made, not started, and the session is
  // connecting.
  TerminalLink& term_open(const std::string& url, TerminalEventFn on_event, TerminalLinkOptions options);
  // One event of the link with session id `sid`: nothing when that link is
  // no longer the current one (a new session replaced it, or it was closed);
  // else what the event does, with the live state already changed (an end
  // forgets the link). `name` is the server's, `green` whether the status
  // line shows green.
  std::optional<LiveStep> term_event(const std::string& sid, const TerminalEvent& event, const std::string& name,
                                     bool green);

  // Texts the view shows.
  struct Chip {
    std::string text, color;
    bool operator==(const Chip&) const = default;
  };
  Chip chip() const;
  std::string subtitle() const;
  std::string checked_line() const;
  std::string sites_note() const;
  // Shown while an error and a status are both held; else empty.
  std::string banner_text() const;
  struct EmptyState {
    std::string title, text;
    bool retry = false;
  };
  EmptyState empty_state() const;
  // The merged system and whether the live overlay was used.
  std::pair<Json, bool> system(const Json& snap) const;
  Json snapshot() const;
  bool muted(const std::string& key) const;

 private:
  void restarted(const std::string& name, const std::optional<Json>& answer, std::exception_ptr failure);
  void controlled(const std::string& kind, const std::string& name, const std::string& action, const Json& result);
  void muted_answer(const std::string& key, bool mute, const std::optional<Json>& answer, std::exception_ptr failure);
  void site_removed(const std::string& domain, const std::optional<Json>& answer, std::exception_ptr failure);
  void site_added(const std::optional<Json>& answer, std::exception_ptr failure);
  // A hub call whose answer comes back while the model lives.
  void call(const std::string& method, const std::string& path, const std::optional<Json>& body, double timeout,
            std::function<void(std::optional<Json>, std::exception_ptr)> back);

  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace pelbo
