#include "extension_setup.h"

#include <cmath>
#include <filesystem>
#include <memory>

#include "base/paths.h"
#include "base/process.h"
#include "meeting_bridge/meeting_bridge.h"
#include "plain_window.h"
#include "platform/shell_open.h"
#include "tk/interp.h"
#include "tk/scaling.h"

namespace pelbo::extension_setup {

namespace {

using namespace plain_window;

const char* const NO_FOLDER = "The extension folder was not found next to this app.";
const int REFRESH_MS = 1000;

// The window's lengths in units that grow with the display's scaling as its
// fonts (given in points) do: one unit is a pixel at 96 dpi.
struct Units {
  double per_unit = 1.0;
  int operator()(double units) const { return static_cast<int>(std::lround(units * per_unit)); }
  tk::Arg pair(double a, double b) const { return tk::list({(*this)(a), (*this)(b)}); }
};

Units units_of(tk::Interp& tk) {
  try {
    return Units{tk::display_scale(tk)};
  } catch (const std::exception&) {
    return Units{};
  }
}


void say(tk::Interp& tk, const std::string& w, const std::string& text, bool good) {
  tk.call({w + ".note", "configure", "-text", text, "-fg", good ? GOOD : BAD});
}

void copy(tk::Interp& tk, const std::string& text) {
  tk.call({"clipboard", "clear"});
  tk.call({"clipboard", "append", "--", text});
}

std::string make_button(tk::Interp& tk, const Units& u, const std::string& path, const std::string& text,
                        std::function<void()> action) {
  tk.call({"button", path, "-text", text, "-font", font("Segoe UI", 9), "-fg", INK, "-bg", CARD, "-activebackground",
           EDGE, "-activeforeground", INK, "-relief", "flat", "-bd", 0, "-highlightthickness", 0, "-padx", u(10),
           "-pady", u(5), "-cursor", "hand2"});
  // The command goes with its button.
  tk.call({path, "configure", "-command", tk.command([action = std::move(action)](const auto&) { action(); }, path)});
  return path;
}

void read_only_entry(tk::Interp& tk, const std::string& path, const std::string& text, tk::Arg entry_font,
                     const char* color) {
  tk.call({"entry", path, "-font", entry_font, "-fg", color, "-bg", FIELD, "-readonlybackground", FIELD, "-relief",
           "flat", "-bd", 0, "-highlightthickness", 0, "-insertbackground", color});
  tk.call({path, "insert", 0, text});
  tk.call({path, "configure", "-state", "readonly"});
}

bool exists(tk::Interp& tk, const std::string& w) {
  try {
    return tk.call({"winfo", "exists", w}) == "1";
  } catch (const tk::TclError&) {
    return false;
  }
}

// Sets the status line now and again every second while the window exists.
void refresh(tk::Interp& tk, const std::string& w, meeting_bridge::MeetingBridge& bridge) {
  if (!exists(tk, w)) return;
  try {
    const StatusLine line = status_line(bridge);
    tk.call({w + ".status", "configure", "-text", line.text, "-fg", line.color});
  } catch (const tk::TclError&) {
    return;  // the window went while it was being updated
  }
  tk.after(REFRESH_MS, [&tk, w, &bridge] { refresh(tk, w, bridge); });
}

}  // namespace

const std::array<const char*, 5> STEPS = {
    "Click \"Open Pelbo's Chrome profile\" (recommended). It opens a separate, signed-out Chrome window just for "
    "Pelbo, so Pelbo joins as a guest by name and never touches your own Google sessions. Do the next steps in THAT "
    "window.",
    "On its extensions page, turn on Developer mode (top right).",
    "Click \"Load unpacked\" there and choose the folder shown below (use \"Open folder\" to find it).",
    "Click the Pelbo Meetings icon in the browser toolbar (pin it with the puzzle piece), paste the pairing code and "
    "press Connect.",
    "Done. Ask Pelbo: \"join this meeting\" and paste a Google Meet, Zoom or Teams link.",
};

StatusLine status_line(const meeting_bridge::MeetingBridge& bridge) {
  if (!bridge.started()) {
    std::string error = bridge.error();
    return {"The browser link could not start: " + (error.empty() ? std::string("unknown") : error), BAD};
  }
  if (bridge.connected()) {
    std::string browser = bridge.browser();
    return {"Connected to " + (browser.empty() ? std::string("your browser") : browser) + ". Pelbo can join meetings.",
            GOOD};
  }
  return {"Waiting for the extension to connect\xE2\x80\xA6", MUTED};
}

bool open_extensions_page(const std::string& browser) {
  const std::string key = browser == "chrome" ? "chrome" : "edge";
  const std::string page = browser == "chrome" ? "chrome://extensions" : "edge://extensions";
  for (const auto& [name, programs] : meeting_bridge::_browser_paths()) {
    if (name != key) continue;
    for (const std::string& exe : programs) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(utf8_path(exe), ec)) continue;
      DetachedOptions options;
      options.argv = {exe, page};
      if (process_runner().start_detached(options).started) return true;
    }
  }
  return false;
}

bool open_folder() {
  auto folder = meeting_bridge::extension_folder();
  if (!folder) return false;
  return platform::shell_open(path_utf8(*folder)).ok;
}

std::optional<std::string> show(tk::Interp& tk, const std::string& parent, meeting_bridge::MeetingBridge* bridge) {
  static int serial = 0;
  const std::string w = (parent == "." ? "" : parent) + ".extension_setup" + std::to_string(++serial);
  try {
    tk.call({"toplevel", w, "-background", BG});
  } catch (const tk::TclError&) {
    return std::nullopt;
  }
  std::string bad_setting;  // why the process-wide bridge could not even be made
  if (!bridge) {
    try {
      bridge = &meeting_bridge::get_bridge();
    } catch (const std::exception& e) {
      bad_setting = e.what();
    }
  }
  if (bridge && !bridge->started()) bridge->start();  // a failure shows on the status line
  const std::optional<std::filesystem::path> folder = meeting_bridge::extension_folder();
  const Units u = units_of(tk);

  try {
    tk.call({"wm", "title", w, "Pelbo \xC2\xB7 Browser extension"});
    tk.call({"wm", "geometry", w, std::to_string(u(600)) + "x" + std::to_string(u(720))});
    tk.call({"wm", "resizable", w, 0, 0});
    tk.call({"wm", "transient", w, parent});
  } catch (const tk::TclError&) {
  }

  tk.call({"frame", w + ".head", "-background", BG});
  tk.call({"pack", w + ".head", "-fill", "x", "-padx", u(28), "-pady", u.pair(18, 0)});
  tk.call({"label", w + ".head.title", "-text", "Let Pelbo join your meetings", "-font", font("Segoe UI", 16, "bold"),
           "-fg", HEADING, "-bg", BG, "-anchor", "w"});
  tk.call({"label", w + ".head.sub", "-text",
           "The extension joins Google Meet, Zoom and Teams in your own browser, takes notes, and speaks only when you "
           "allow it. Your real microphone and camera are never used.",
           "-font", font("Segoe UI", 9), "-fg", MUTED, "-bg", BG, "-anchor", "w", "-justify", "left", "-wraplength",
           u(500)});
  tk.call({"pack", w + ".head.title", "-fill", "x"});
  tk.call({"pack", w + ".head.sub", "-fill", "x", "-pady", u.pair(4, 0)});

  const std::string card = w + ".card";
  tk.call({"frame", card, "-background", CARD, "-highlightthickness", 1, "-highlightbackground", EDGE,
           "-highlightcolor", EDGE, "-padx", u(20), "-pady", u(12)});
  tk.call({"pack", card, "-fill", "x", "-padx", u(28), "-pady", u.pair(14, 0)});
  for (std::size_t i = 0; i < STEPS.size(); ++i) {
    const std::string row = card + ".s" + std::to_string(i + 1);
    tk.call({"frame", row, "-background", CARD});
    tk.call({"pack", row, "-fill", "x", "-pady", u(4)});
    tk.call({"label", row + ".n", "-text", std::to_string(i + 1), "-font", font("Segoe UI", 10, "bold"), "-fg", BG, "-bg",
             ACCENT, "-width", 3});
    tk.call({"pack", row + ".n", "-side", "left", "-anchor", "n", "-padx", u.pair(0, 10)});
    tk.call({"label", row + ".t", "-text", STEPS[i], "-font", font("Segoe UI", 9), "-fg", INK, "-bg", CARD, "-anchor",
             "w", "-justify", "left", "-wraplength", u(440)});
    tk.call({"pack", row + ".t", "-side", "left", "-fill", "x", "-expand", 1});
  }

  const std::string tools = w + ".tools";
  tk.call({"frame", tools, "-background", BG});
  tk.call({"pack", tools, "-fill", "x", "-padx", u(28), "-pady", u(10)});
  make_button(tk, u, tools + ".profile", "Open Pelbo's Chrome profile (recommended)", [&tk, w] {
    if (meeting_bridge::open_pelbo_profile("chrome"))
      say(tk, w, "Opened Pelbo's Chrome profile.", true);
    else
      say(tk, w, "Chrome was not found on this PC.", false);
  });
  tk.call({"pack", tools + ".profile", "-anchor", "w", "-pady", u.pair(0, 6)});
  tk.call({"frame", tools + ".pages", "-background", BG});
  tk.call({"pack", tools + ".pages", "-fill", "x"});
  for (const auto& [key, label] : {std::pair<const char*, const char*>{"chrome", "Chrome"}, {"edge", "Edge"}}) {
    const std::string name = key, shown = label;
    make_button(tk, u, tools + ".pages." + name,
                name == "chrome" ? "Open extensions page (your own Chrome)" : "Open extensions page (Edge)",
                [&tk, w, name, shown] {
                  if (open_extensions_page(name))
                    say(tk, w, "Opened " + shown + ".", true);
                  else
                    say(tk, w, shown + " was not found on this PC.", false);
                });
  }
  tk.call({"pack", tools + ".pages.chrome", "-side", "left"});
  tk.call({"pack", tools + ".pages.edge", "-side", "left", "-padx", u.pair(8, 0)});

  tk.call({"label", tools + ".fcap", "-text", "Extension folder", "-font", font("Segoe UI", 9, "bold"), "-fg", MUTED,
           "-bg", BG, "-anchor", "w"});
  tk.call({"pack", tools + ".fcap", "-fill", "x", "-pady", u.pair(12, 2)});
  const std::string folder_text = folder ? path_utf8(*folder) : NO_FOLDER;
  read_only_entry(tk, tools + ".folder", folder_text, font("Consolas", 9), INK);
  tk.call({"pack", tools + ".folder", "-fill", "x", "-ipady", u(4)});
  tk.call({"frame", tools + ".frow", "-background", BG});
  tk.call({"pack", tools + ".frow", "-fill", "x", "-pady", u.pair(6, 0)});
  make_button(tk, u, tools + ".frow.open", "Open folder", [&tk, w] {
    if (open_folder())
      say(tk, w, "Opened the folder.", true);
    else
      say(tk, w, "Could not open the folder.", false);
  });
  tk.call({"pack", tools + ".frow.open", "-side", "left"});
  if (folder) {
    make_button(tk, u, tools + ".frow.copy", "Copy folder path", [&tk, w, folder_text] {
      copy(tk, folder_text);
      say(tk, w, "Folder path copied.", true);
    });
    tk.call({"pack", tools + ".frow.copy", "-side", "left", "-padx", u.pair(8, 0)});
  }

  tk.call({"label", tools + ".ccap", "-text", "Pairing code", "-font", font("Segoe UI", 9, "bold"), "-fg", MUTED, "-bg",
           BG, "-anchor", "w"});
  tk.call({"pack", tools + ".ccap", "-fill", "x", "-pady", u.pair(14, 2)});
  const std::string code = bridge ? bridge->token() : meeting_bridge::load_token();
  read_only_entry(tk, tools + ".code", code, font("Consolas", 10), ACCENT);
  tk.call({"pack", tools + ".code", "-fill", "x", "-ipady", u(4)});
  make_button(tk, u, tools + ".copycode", "Copy pairing code", [&tk, w, code] {
    copy(tk, code);
    say(tk, w, "Pairing code copied. Paste it in the extension.", true);
  });
  tk.call({"pack", tools + ".copycode", "-anchor", "w", "-pady", u.pair(6, 0)});

  tk.call({"label", w + ".status", "-text", "", "-font", font("Segoe UI", 10, "bold"), "-bg", BG, "-anchor", "w"});
  tk.call({"pack", w + ".status", "-fill", "x", "-padx", u.pair(28, 28), "-pady", u.pair(10, 0)});
  tk.call({"label", w + ".note", "-text", "", "-font", font("Segoe UI", 9), "-fg", GOOD, "-bg", BG, "-anchor", "w"});
  tk.call({"pack", w + ".note", "-fill", "x", "-padx", u.pair(28, 28)});

  if (bridge) {
    refresh(tk, w, *bridge);
  } else {
    tk.call({w + ".status", "configure", "-text",
             "The browser link could not start: " + (bad_setting.empty() ? std::string("unknown") : bad_setting), "-fg",
             BAD});
  }
  try {
    tk.call({"raise", w});
    tk.call({"focus", "-force", w});
  } catch (const tk::TclError&) {
  }
  return w;
}

}  // namespace pelbo::extension_setup
