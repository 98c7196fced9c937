// How the window comes and goes while the agent keeps running: the tray
// icon, hiding to it and coming back, the guide and the extension window
// over the window, the account operations (sign-in, the automatic offer,
// sign-out, Start with Windows), the quit order, and the window's main.
#include <set>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/page_table.h"
#include "app_window/toast.h"
#include "app_window/toolkit.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "config.h"
#include "dotenv.h"
#include "extension_setup.h"
#include "instance.h"
#include "platform/console.h"
#include "platform/message_box.h"
#include "setup_dialog.h"
#include "tk/interp.h"

namespace pelbo {

namespace fs = std::filesystem;

namespace {

constexpr const char* TOKEN_KEY = "PELBO_REMOTE_TOKEN";
constexpr const char* SIGN_OUT_TITLE = "Sign Out of Pelbo Hub";
constexpr const char* SIGN_OUT_TEXT =
    "Are you sure you want to disconnect this PC from your Pelbo account?\n\n"
    "This will clear the current connection key and open the pairing screen to connect with a new code.";

}  // namespace

std::vector<fs::path> clear_saved_key(const std::vector<fs::path>& files) {
  std::vector<fs::path> kept;
  std::set<fs::path> seen;
  for (const fs::path& file : files) {
    std::error_code ec;
    if (!seen.insert(file).second || !fs::exists(file, ec)) continue;
    const std::optional<std::string> text = read_file(file);
    if (!text) continue;  // unreadable: skipped
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text->size();) {
      std::size_t end = text->find('\n', pos);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      pos = end + 1;
    }
    // Every line of an entry for the key goes, however it is written
    // ("export", blanks, a quoted value over several lines).
    std::vector<bool> drop(lines.size(), false);
    bool held_key = false;
    for (const dotenv::Entry& e : dotenv::parse(*text)) {
      if (e.key != TOKEN_KEY) continue;
      if (e.value && !trim(*e.value).empty()) held_key = true;
      for (std::size_t i = e.first_line; i <= e.last_line && i < lines.size(); ++i) drop[i] = true;
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(std::string(TOKEN_KEY) + "=", 0) == 0) drop[i] = true;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!drop[i]) out += lines[i] + "\n";
    out += std::string(TOKEN_KEY) + "=\n";
    if (!write_file_atomic(file, out).empty() && held_key) kept.push_back(file);
  }
  return kept;
}

bool PelboDesktopApp::tray_running() const { return tray && tray->running(); }

void PelboDesktopApp::_make_tray() {
  TrayActions a;
  a.actions["open"] = [this] { show_window(); };
  a.actions["dashboard"] = [this] { open_dashboard(); };
  a.actions["call"] = [this] { open_voice_call(); };
  a.actions["ring_phone"] = [this] { ring_phone(); };
  a.actions["reconnect"] = [this] { reconnect_hub(); };
  a.actions["quit"] = [this] { quit_app(); };
  a.actions["pair"] = [this] { pair_with_account(); };
  a.actions["guide"] = [this] { open_guide(); };
  a.actions["extension"] = [this] { open_extension_setup(); };
  a.actions["sign_out"] = [this] { sign_out_hub(); };
  a.autostart_changed = [this](const autostart::AutostartResult& r) { _autostart_changed(r); };
  add_voice_tray_actions(a);
  const std::string url = node ? node->server_url() : config::SERVER_URL();
  const std::string where = network_location(url);
  // The tray's thread hands its calls over through the queue alone.
  tray = std::make_unique<TrayIcon>([ui = poster()](std::function<void()> fn) { ui.post(std::move(fn)); },
                                    std::move(a), where.empty() ? url : where, options_.make_tray_backend);
  refresh_tray = [this] {
    if (tray) tray->refresh();
  };
}

void PelboDesktopApp::_on_window_close() {
  if (tray_running() && !closing)
    hide_window(true);
  else
    quit_app();
}

void PelboDesktopApp::hide_window(bool hint) {
  if (closing || window_hidden) return;
  window_hidden = true;
  hide_current_page();
  tk.call({"wm", "withdraw", "."});
  if (hint && !tray_hint_shown) {
    tray_hint_shown = true;
    toast("Pelbo is still running",
          "It's in the hidden icons (^) on the taskbar, so your phone can still reach this PC. Right-click the icon "
          "to quit.",
          {}, "info", 7.0);
  }
}

void PelboDesktopApp::show_window() {
  if (closing) return;
  const bool was_hidden = std::exchange(window_hidden, false);
  try {
    tk.call({"wm", "deiconify", "."});
    tk.call({"wm", "state", ".", "normal"});
    tk.call({"raise", "."});
    tk.call({"wm", "attributes", ".", "-topmost", 1});
    timer_->arm(150, while_open([this] {
      if (closing) return;
      try {
        tk.call({"wm", "attributes", ".", "-topmost", 0});
      } catch (const tk::TclError&) {
      }
    }));
    tk.call({"focus", "-force", "."});
  } catch (const tk::TclError&) {
    // The window shows as the system lets it.
  }
  if (was_hidden) _on_shown();
  timer_->arm(800, while_open([this] { _maybe_open_guide(); }));
}

void PelboDesktopApp::show_window_only() {
  if (!window_hidden) return;
  window_hidden = false;
  tk.call({"wm", "deiconify", "."});
  _on_shown();
}

void PelboDesktopApp::_on_shown() {
  _render_status();
  _update_activity_badge();
  show_current_page();
  _tick_soon();
}

void PelboDesktopApp::_maybe_open_guide() {
  if (closing || window_hidden || !node || trim(node->token()).empty()) return;
  if (!welcome_guide::should_show()) return;
  open_guide();
}

namespace {

// Raises a window made before; false when it is gone.
bool raise_existing(tk::Interp& tk, const std::optional<std::string>& window) {
  if (!window) return false;
  try {
    if (tk.call({"winfo", "exists", *window}) != "1") return false;
    tk.call({"wm", "deiconify", *window});
    tk.call({"raise", *window});
    return true;
  } catch (const tk::TclError&) {
    return false;
  }
}

}  // namespace

void PelboDesktopApp::open_guide() {
  if (closing || raise_existing(tk, guide_window)) return;
  show_window_only();
  guide_window = welcome_guide::show(tk, ".", [this](const autostart::AutostartResult& r) { _autostart_changed(r); },
                                     options_.guide_hooks);
}

void PelboDesktopApp::open_extension_setup() {
  if (closing || raise_existing(tk, extension_window)) return;
  show_window_only();
  extension_window = extension_setup::show(tk, ".", options_.bridge);
}

void PelboDesktopApp::_autostart_changed(const autostart::AutostartResult& r) {
  const char* title = "Start with Windows";
  // The guide's check box changes the entry behind the tray's back.
  if (tray) tray->refresh_autostart();
  if (!r.success) {
    toast(title, r.error.empty() ? "Couldn't change the startup setting." : r.error, {}, "error");
    return;
  }
  std::string message;
  if (r.enabled) {
    const bool replaced = r.replaced_legacy && !r.replaced_legacy->empty();
    message = "Pelbo will start in the tray when you sign in to Windows.";
    if (replaced) message += " It replaces the old Pelbo assistant's startup entry.";
    local_log(std::string("[UI] Start with Windows: on") + (replaced ? " (replaced the old assistant's entry)" : ""));
  } else {
    message = "Pelbo won't start automatically any more.";
    local_log("[UI] Start with Windows: off");
  }
  toast(title, message, {}, "success");
}

void PelboDesktopApp::pair_with_account() {
  if (closing || !node || setup_dialog::pairing_open()) return;
  setup_dialog::PairHooks hooks;
  hooks.device_id = node->device_id();
  hooks.device_name = node->device_name();
  hooks.hub = node->api_base_url();
  hooks.use_key = [engine = node](const std::string& key) { engine->set_token(key); };
  hooks.reconnect = [ui = poster(), this] { ui.post([this] { reconnect_hub(); }); };
  if (options_.run_setup) hooks.run = options_.run_setup;
  setup_dialog::pair_with_account(std::move(hooks));
}

void PelboDesktopApp::_offer_pairing() {
  if (sign_in_offered || setup_dialog::pairing_open()) return;
  sign_in_offered = true;
  timer_->arm(1500, while_open([this] {
    if (closing || status.first != "unauthorized") return;
    bool on_screen = false;
    try {
      on_screen = !window_hidden && tk.call({"wm", "state", "."}) == "normal";
    } catch (const tk::TclError&) {
    }
    if (on_screen)
      pair_with_account();
    else
      toast("Pelbo PC", "The hub no longer accepts this PC's sign-in. Open Pelbo PC and choose Sign in again.", {},
            "error");
  }));
}

void PelboDesktopApp::sign_out_hub() {
  if (closing) return;
  const std::optional<bool> answer = options_.ask_yes_no ? options_.ask_yes_no(SIGN_OUT_TITLE, SIGN_OUT_TEXT)
                                                         : platform::ask_yes_no(SIGN_OUT_TITLE, SIGN_OUT_TEXT);
  if (answer) {
    if (*answer) _sign_out();
    return;
  }
  // No system box here: the window asks itself, with the same words.
  confirm().ask(SIGN_OUT_TITLE, SIGN_OUT_TEXT, "Sign Out", [this] { _sign_out(); });
}

void PelboDesktopApp::_sign_out() {
  if (closing) return;
  if (node) {
    try {
      node->stop();
    } catch (...) {
    }
    node->set_token("");
  }
  config::config().set_token("");
  const std::vector<fs::path> kept =
      clear_saved_key(options_.env_files ? options_.env_files() : setup_dialog::env_targets());
  // Set directly: they stay until the status display changes these texts.
  if (side_status) {
    side_status->set_text("Signed Out");
    side_status->set_color(RED);
  }
  if (side_detail) side_detail->set_text("Disconnected from hub");
  if (kept.empty())
    toast("Pelbo Hub", "Signed out successfully.", {}, "info");
  else
    toast("Pelbo Hub",
          "Signed out, but this PC's key is still saved in " + path_utf8(kept.front()) +
              ", which couldn't be rewritten. Remove the PELBO_REMOTE_TOKEN line there by hand.",
          {}, "error");
  timer_->arm(500, while_open([this] { pair_with_account(); }));
}

void PelboDesktopApp::quit_app() {
  if (closing.exchange(true)) return;
  try {
    tk.call({"wm", "withdraw", "."});
  } catch (...) {
  }
  if (BasePage* server = page("server"); server && server->built) {
    try {
      server->term_disconnect(true);
    } catch (...) {
    }
  }
  if (node) {
    try {
      node->stop();
    } catch (...) {
    }
  }
  if (tray) tray->stop(2.0);
  if (instance) instance->release();
  _release();
  if (options_.destroy_on_quit) {
    try {
      tk.call({"destroy", "."});
    } catch (...) {
    }
  }
}

void app_main(bool start_hidden, SingleInstance* instance, AppOptions options,
              const std::function<void(PelboDesktopApp&)>& started) {
  std::unique_ptr<tk::Interp> interp;
  try {
    interp = tk::Interp::create();
  } catch (const std::exception& e) {
    console_print(std::string("[-] The window couldn't open: ") + e.what());
  }
  if (interp) {
    options.start_hidden = start_hidden;
    options.instance = instance;
    if (options.pages.empty()) options.pages = PAGES();
    PelboDesktopApp app(*interp, std::move(options));
    app.start();
    if (started) started(app);
    {
      // Ctrl+C in a console quits as the tray's "Quit Pelbo" does.
      platform::InterruptWatch interrupt([ui = app.poster(), &app] { ui.post([&app] { app.quit_app(); }); });
      interp->run_until_closed();
    }
    if (!app.closing.exchange(true) && app.node) {
      try {
        app.node->stop();
      } catch (...) {
      }
    }
    if (app.tray) app.tray->stop(2.0);
    // Gives the engine time to close its hub connection in order.
    app.join_node(2.0);
  }
  interp.reset();
  tk::finish_thread();
}

}  // namespace pelbo
