#include "welcome_guide.h"

#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "plain_window.h"
#include "platform/shell_open.h"
#include "tk/interp.h"

namespace pelbo::welcome_guide {

namespace {

using namespace plain_window;

std::filesystem::path state_file() { return program_paths().data_dir / "first_run.json"; }

tk::Arg ui_font(int size, bool bold = false) { return font("Segoe UI", size, bold ? "bold" : ""); }

// One line with a blank after each comma and colon, the way the file has
// always been written.
std::string one_line(const Json& j) {
  if (j.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
      if (!first) out += ", ";
      first = false;
      out += dump_json(Json(key)) + ": " + one_line(value);
    }
    return out + "}";
  }
  if (j.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + one_line(j[i]);
    return out + "]";
  }
  return dump_json(j);
}

// What the buttons act on; owned by the window's commands, so it goes with
// the window.
struct Guide {
  tk::Interp* tk;
  std::string window;
  std::string box_var;
  std::function<void(const autostart::AutostartResult&)> on_startup_changed;
  GuideHooks hooks;
  bool enabled_at_open = false;

  void destroy() {
    try {
      tk->call({"destroy", window});
    } catch (const tk::TclError&) {
    }
  }

  void got_it() {
    mark_seen();
    bool ticked = false;
    try {
      ticked = tk->call({"set", box_var}) == "1";
    } catch (const tk::TclError&) {
    }
    if (ticked && !enabled_at_open) {
      autostart::AutostartResult result;
      try {
        result = hooks.enable();
      } catch (const std::exception& e) {
        result = {};
        result.error = e.what();
      }
      if (on_startup_changed) on_startup_changed(result);
    }
    destroy();
  }

  void close() {
    mark_seen();
    destroy();
  }
};

}  // namespace

const std::array<Step, 6> STEPS = {{
    {"You are connected",
     "This PC is signed in to your Pelbo account. Anything you ask Pelbo on your phone or the website can now reach "
     "this PC."},
    {"Pelbo lives in the tray",
     "Closing this window does not stop Pelbo. Look for the Pelbo icon near the clock (click the ^ arrow if it is "
     "hidden). Right-click it to open Pelbo, call, ring your phone or quit."},
    {"Talk to Pelbo",
     "Press Ctrl+K to type a request, say \"Hey Pelbo\" (turn it on in the tray menu), or choose Voice call. Try: "
     "\"what is using my CPU?\" or \"open Notepad\"."},
    {"Link your phone",
     "Install the Pelbo app on your phone and sign in with the same account. Then open the Phone page here to see it, "
     "ring it, and move files and the clipboard between your phone and this PC."},
    {"Meetings (optional)",
     "Pelbo can join Google Meet, Zoom and Teams meetings for you and take notes. Right-click the tray icon > Browser "
     "extension (meetings) to set it up."},
    {"Keep Pelbo ready",
     "Tick the box below so Pelbo starts by itself when you sign in to Windows and your phone can always reach this "
     "PC. It then shows in Task Manager > Startup apps as \"ZavirOV\"."},
}};

Json state() {
  auto data = read_file(state_file());
  if (!data) return Json::object();
  auto parsed = parse_json(*data);
  if (!parsed || !parsed->is_object()) return Json::object();
  return *parsed;
}

bool should_show() {
  const Json all = state();
  const Json& seen = member(all, "guide_seen");
  return !(seen.is_boolean() && seen.get<bool>());
}

void mark_seen() {
  Json all = state();
  all["guide_seen"] = true;
  std::error_code ec;
  std::filesystem::create_directories(state_file().parent_path(), ec);
  write_file_atomic(state_file(), one_line(all));
}

StartupLine startup_summary(const autostart::AutostartStatus& status) {
  if (status.enabled) return {"Pelbo is in your Windows startup list.", true};
  if (status.switched_off_in_startup_apps)
    return {"Pelbo is in the startup list but switched off in Task Manager > Startup apps.", false};
  return {"Pelbo is not in your Windows startup list yet.", false};
}

bool open_startup_settings() {
#ifdef _WIN32
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  // Only Windows has this settings page; elsewhere there is nothing to open.
  if (!windows) return false;
  return platform::shell_open("ms-settings:startupapps").ok;
}

std::optional<std::string> show(tk::Interp& tk, const std::string& parent,
                                std::function<void(const autostart::AutostartResult&)> on_startup_changed,
                                GuideHooks hooks) {
  static int serial = 0;
  const std::string w = (parent == "." ? "" : parent) + ".welcome_guide" + std::to_string(++serial);
  try {
    tk.call({"toplevel", w, "-background", BG});
  } catch (const tk::TclError&) {
    return std::nullopt;
  }
  if (!hooks.status) hooks.status = [] { return autostart::status(); };
  if (!hooks.enable) hooks.enable = [] { return autostart::enable(); };
  if (!hooks.open_settings) hooks.open_settings = [] { return open_startup_settings(); };

  try {
    tk.call({"wm", "title", w, "Welcome to Pelbo"});
    tk.call({"wm", "geometry", w, "540x780"});
    tk.call({"wm", "resizable", w, 0, 0});
    tk.call({"wm", "transient", w, parent});
  } catch (const tk::TclError&) {
  }

  tk.call({"frame", w + ".head", "-background", BG});
  tk.call({"pack", w + ".head", "-fill", "x", "-padx", 28, "-pady", tk::list({18, 0})});
  tk.call({"label", w + ".head.title", "-text", "Welcome to Pelbo", "-font", ui_font(17, true), "-fg", HEADING, "-bg",
           BG, "-anchor", "w"});
  tk.call({"label", w + ".head.sub", "-text", "A few things to know before you start.", "-font", ui_font(9), "-fg", MUTED,
           "-bg", BG, "-anchor", "w"});
  tk.call({"pack", w + ".head.title", w + ".head.sub", "-fill", "x"});

  const std::string card = w + ".card";
  tk.call({"frame", card, "-background", CARD, "-highlightthickness", 1, "-highlightbackground", EDGE,
           "-highlightcolor", EDGE, "-padx", 22, "-pady", 14});
  tk.call({"pack", card, "-fill", "x", "-padx", 28, "-pady", tk::list({14, 0})});
  for (std::size_t i = 0; i < STEPS.size(); ++i) {
    const std::string row = card + ".s" + std::to_string(i + 1);
    tk.call({"frame", row, "-background", CARD});
    tk.call({"pack", row, "-fill", "x", "-pady", 3});
    tk.call({"label", row + ".n", "-text", std::to_string(i + 1), "-font", ui_font(11, true), "-fg", BG, "-bg", ACCENT,
             "-width", 3});
    tk.call({"pack", row + ".n", "-side", "left", "-anchor", "n", "-padx", tk::list({0, 12})});
    tk.call({"frame", row + ".t", "-background", CARD});
    tk.call({"pack", row + ".t", "-side", "left", "-fill", "x", "-expand", 1});
    tk.call({"label", row + ".t.title", "-text", STEPS[i].title, "-font", ui_font(10, true), "-fg", INK, "-bg", CARD,
             "-anchor", "w"});
    tk.call({"label", row + ".t.text", "-text", STEPS[i].text, "-font", ui_font(9), "-fg", MUTED, "-bg", CARD, "-anchor",
             "w", "-justify", "left", "-wraplength", 400});
    tk.call({"pack", row + ".t.title", row + ".t.text", "-fill", "x"});
    // Lines wrap at 400, or sooner where the system's font leaves less room
    // beside the number, so no word is cut at the card's edge.
    tk.call({"bind", row + ".t.text", "<Configure>", "%W configure -wraplength [expr {min(400, %w - 8)}]"});
  }

  autostart::AutostartStatus status;
  try {
    status = hooks.status();
  } catch (const std::exception&) {
    status = {};
  }
  const StartupLine line = startup_summary(status);

  auto guide = std::make_shared<Guide>();
  guide->tk = &tk;
  guide->window = w;
  guide->box_var = "::" + w + ".startup";
  guide->on_startup_changed = std::move(on_startup_changed);
  guide->hooks = std::move(hooks);
  guide->enabled_at_open = status.enabled;

  const std::string foot = w + ".foot";
  tk.call({"frame", foot, "-background", BG});
  tk.call({"pack", foot, "-fill", "x", "-padx", 28, "-pady", 12});
  tk.call({"label", foot + ".line", "-text", line.text, "-font", ui_font(9), "-fg", line.good ? GOOD : BAD, "-bg", BG,
           "-anchor", "w", "-justify", "left", "-wraplength", 484});
  tk.call({"pack", foot + ".line", "-fill", "x"});
  tk.call({"set", guide->box_var, 1});
  tk.call({"checkbutton", foot + ".startup", "-text", "Start Pelbo when I sign in to Windows (recommended)",
           "-variable", guide->box_var, "-font", ui_font(10), "-fg", INK, "-bg", BG, "-activebackground", BG,
           "-activeforeground", INK, "-selectcolor", CARD, "-highlightthickness", 0, "-bd", 0, "-anchor", "w"});
  tk.call({"pack", foot + ".startup", "-fill", "x", "-pady", tk::list({8, 0})});
  const std::string row = foot + ".row";
  tk.call({"frame", row, "-background", BG});
  tk.call({"pack", row, "-fill", "x", "-pady", tk::list({12, 0})});
  tk.call({"button", row + ".settings", "-text", "Open Windows startup apps", "-font", ui_font(9), "-fg", INK, "-bg", CARD,
           "-activebackground", EDGE, "-activeforeground", INK, "-relief", "flat", "-bd", 0, "-highlightthickness", 0,
           "-padx", 12, "-pady", 6, "-cursor", "hand2"});
  tk.call({"button", row + ".ok", "-text", "Got it", "-font", ui_font(10, true), "-fg", BG, "-bg", ACCENT,
           "-activebackground", "#5FF7FF", "-activeforeground", BG, "-relief", "flat", "-bd", 0,
           "-highlightthickness", 0, "-padx", 18, "-pady", 6, "-cursor", "hand2"});
  // Each command goes with its button.
  tk.call({row + ".settings", "configure", "-command",
           tk.command([guide](const auto&) { guide->hooks.open_settings(); }, row + ".settings")});
  tk.call({row + ".ok", "configure", "-command", tk.command([guide](const auto&) { guide->got_it(); }, row + ".ok")});
  tk.call({"pack", row + ".settings", "-side", "left"});
  tk.call({"pack", row + ".ok", "-side", "right"});
  tk.call({"wm", "protocol", w, "WM_DELETE_WINDOW", tk.command([guide](const auto&) { guide->close(); }, w)});

  try {
    tk.call({"raise", w});
    tk.call({"focus", "-force", w});
  } catch (const tk::TclError&) {
  }
  return w;
}

}  // namespace pelbo::welcome_guide
