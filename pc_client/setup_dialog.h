// The sign-in window: connects this PC to a person's account and saves the
// device key. Three routes: email and password with the mailed code (and
// sign-up, password reset), "Continue with Google" through the hub's pairing
// page, and a pairing code approved on another device.
//
// A plain Tk window on an interpreter of its own, on the thread that calls
// run_setup; every network call runs on a worker and reports back through a
// queue drained every 40 ms. It keeps no Tk variables: entries are read
// directly, and all its Tk objects go with the interpreter on its thread.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "plain_window.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo::setup_dialog {

// The palette, shared with the other plain windows.
using plain_window::ACCENT;
using plain_window::BAD;
using plain_window::BG;
using plain_window::CARD;
using plain_window::DIM;
using plain_window::EDGE;
using plain_window::FIELD;
using plain_window::GOOD;
using plain_window::INK;
using plain_window::MUTED;

// The hub when PELBO_PUBLIC_URL is unset.
inline constexpr const char* PUBLIC_HUB_URL = "https://hub.pelbo.app";
// PELBO_PUBLIC_URL, read on first use, else the public hub.
std::string DEFAULT_HUB_URL();

// The hub's base address from what the person typed; none when unusable.
// Plain http is kept only for this machine and local-network addresses.
std::optional<std::string> normalize_hub(const std::string& text);
// The engine's WebSocket address for a base address.
std::string ws_url(const std::string& hub);

// The `.env` files the sign-in writes: the data folder's, the package
// folder's, and in the packaged program the one beside the executable when
// it already exists.
std::vector<std::filesystem::path> env_targets();
// Writes the hub's WebSocket address and the key into each target; a file
// that fails is skipped. Gives how many files were written.
int save_settings(const std::string& hub, const std::string& token,
                  const std::vector<std::filesystem::path>& targets = env_targets());

// One way of opening a link: true when it accepted the link; throws when it failed.
struct OpenRoute {
  std::string name;  // "shell", "browser", "explorer"
  std::function<bool(const std::string& url)> open;
};
std::vector<OpenRoute> default_open_routes();
// Opens a link with the first route that accepts it, logging each attempt
// with the link cut before its query.
bool open_url(const std::string& url, const std::vector<OpenRoute>& routes = default_open_routes());
// The link without its query, for log lines.
std::string link_for_log(const std::string& url);

class SetupWindow {
 public:
  enum class View { signin, signup, code, forgot, google, other, done };

  SetupWindow(tk::Interp& tk, std::string device_id, std::string device_name, std::string default_hub = "",
              std::function<void(bool)> on_done = {});
  ~SetupWindow();
  SetupWindow(const SetupWindow&) = delete;
  SetupWindow& operator=(const SetupWindow&) = delete;

  bool ok() const { return ok_; }
  View view() const { return view_; }
  bool busy() const { return busy_; }
  void show(View view);
  void say(const std::string& text, const std::string& kind = "");
  void close();
  // Lets go of everything but the result; the caller then deletes the interpreter.
  void dispose();
  void finish(const std::string& hub, const std::string& key, const std::string& email);

  // The flows, as their buttons run them.
  void code_sent(const Json& r, const std::string& email, const std::string& password, const std::string& sent,
                 const std::string& refused);
  void do_sign_in();
  void do_sign_up();
  void do_resend();
  void do_verify();
  void do_send_reset();
  void do_change_password();
  void start_other(bool google);
  void open_browser();
  void copy_link();

  // For tests: the widget path of a field's entry in the shown view, the
  // status line's text and colour, and the routes links open with.
  std::string entry_path(const std::string& field) const;
  std::string status_text() const;
  std::string status_colour() const;
  std::string button_path(const std::string& label) const;
  void set_open_routes(std::vector<OpenRoute> routes) { routes_ = std::move(routes); }
  void set_env_targets(std::vector<std::filesystem::path> targets) { targets_ = std::move(targets); }

 private:
  struct Shared;
  std::string widget(const std::string& type, std::vector<std::string> options);
  void pack(const std::string& path, std::vector<std::string> options = {});
  std::string add_text(const std::string& text, const char* colour = MUTED, int size = 9, bool bold = false,
                       int wrap = 440);
  void add_caption(const std::string& text);
  std::string add_entry(const std::string& field, bool secret = false, int big = 0);
  std::string add_button(const std::string& label, std::function<void()> fn, int kind);
  std::string add_link(const std::string& label, std::function<void()> fn, const std::string& parent = "",
                       const std::string& side = "");
  void add_line();
  void add_link_box();
  void add_code_display();
  void build_view();
  void build_reset_fields();
  std::string field(const std::string& name);
  void set_field(const std::string& name, const std::string& value);
  void keep_fields();
  std::optional<std::string> hub();
  void run(std::function<Json()> work, std::function<void(const Json&)> done, const std::string& message);
  void post(std::function<void()> fn);
  void poll();
  void report(const std::string& what);

  tk::Interp* tk_;
  std::string device_id_, device_name_;
  std::function<void(bool)> on_done_;
  bool ok_ = false;
  View view_ = View::signin;
  bool busy_ = false;
  std::string kept_email_, kept_password_;
  std::string challenge_, reset_challenge_;
  std::shared_ptr<std::atomic<bool>> pair_stop_;
  std::shared_ptr<Shared> shared_;
  std::map<std::string, std::string> fields_;
  std::map<std::string, std::string> entries_;  // field -> entry in the shown view
  std::map<std::string, std::string> buttons_;  // label -> button in the shown view
  std::string code_label_, link_entry_, reset_box_, status_, hub_entry_;
  int next_widget_ = 0;
  bool disposed_ = false;
  std::vector<OpenRoute> routes_;
  std::optional<std::vector<std::filesystem::path>> targets_;
};

// The sign-in window on this thread until it closes: true once a device key
// was saved. Makes its own Tk interpreter and deletes it on this thread.
bool run_setup(const std::string& device_id, const std::string& device_name, const std::string& default_hub = "");

// The running window's sign-in: one at a time, on "pelbo-pair-setup". After
// a saved sign-in the settings are read again, `use_key` gets the new key
// and `reconnect` is called (to post the engine's reconnect to the UI
// thread). False when a sign-in window is already open.
struct PairHooks {
  std::string device_id, device_name, hub;
  std::function<void(const std::string& key)> use_key;
  std::function<void()> reconnect;
  // Stands in for run_setup in tests.
  std::function<bool(const std::string&, const std::string&, const std::string&)> run = run_setup;
};
bool pair_with_account(PairHooks hooks);
// Whether the running window's sign-in is open.
bool pairing_open();

}  // namespace pelbo::setup_dialog
