// The text viewer of the dialogs.
#include <ctime>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/scroll.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/clock.h"
#include "base/exception_text.h"
#include "base/text.h"
#include "tk/card.h"
#include "tk/interp.h"
#include "tk/palette.h"
#include "tk/style.h"

namespace pelbo {
namespace {

constexpr const char* LOADING = "Loading\xE2\x80\xA6";
constexpr const char* EMPTY_NOTE = "Nothing to show \xE2\x80\x94 it's empty.";

// The time of day of `wall` (seconds since the epoch) as "%H:%M:%S".
std::string time_of_day(double wall) {
  std::optional<std::tm> t = local_time(static_cast<std::time_t>(wall));
  if (!t) return {};
  char buf[16];
  return std::strftime(buf, sizeof buf, "%H:%M:%S", &*t) ? std::string(buf) : std::string();
}

}  // namespace

void TextDone::operator()(const std::string& text) const {
  if (!alive_.expired()) dialog_->_done(seq_, text, {});
}

void TextDone::operator()(std::nullopt_t, const std::string& error) const {
  if (!alive_.expired()) dialog_->_done(seq_, std::nullopt, error);
}

ServerTextDialog::ServerTextDialog(PelboDesktopApp& app_) : Dialog(app_, "Server") {
  tk::Interp& tk = app.tk;
  WidgetKit& kit = *app.kit;
  tk.call({"wm", "resizable", window, 1, 1});
  const std::string body = make_body(18, 16);
  tk.call({"grid", "rowconfigure", body, 1, "-weight", 1});

  const std::string head = body + ".head";
  tk.call({"frame", head, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", head, "-row", 0, "-column", 0, "-sticky", "ew", "-pady", tk::list({0, app.px(10)})});
  heading = label(head, "Server", kit.fonts.s(16), TEXT);
  tk.call({"pack", heading, "-side", "left"});
  status = label(head, "", kit.fonts(11), DIM);
  tk.call({"pack", status, "-side", "left", "-padx", tk::list({app.px(12), 0})});
  ButtonOptions o;
  o.height = 30;
  o.kind = "ghost";
  o.width = 70;
  close_button.emplace(kit.button(head, "Close", [this] { close(); }, o));
  o.kind = "secondary";
  o.width = 0;
  o.icon = "copy";
  copy_button.emplace(kit.button(head, "Copy", [this] { copy(); }, o));
  o.icon = "refresh";
  refresh_button.emplace(kit.button(head, "Refresh", [this] { refresh(); }, o));
  tk.call({"pack", close_button->path, "-side", "right"});
  tk.call({"pack", copy_button->path, "-side", "right", "-padx", tk::list({0, app.px(8)})});
  tk.call({"pack", refresh_button->path, "-side", "right", "-padx", tk::list({0, app.px(8)})});

  tk::Card box(kit.style, body, {SURFACE, CARD, 12, BORDER, 1, 0});
  tk.call({"grid", box.path, "-row", 1, "-column", 0, "-sticky", "nsew"});
  tk.call({"grid", "rowconfigure", box.path, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", box.path, 0, "-weight", 1});
  text = box.path + ".text";
  tk.call({"text", text, "-background", SURFACE, "-foreground", SOFT, "-font", kit.fonts.tk(11, kit.fonts.mono),
           "-relief", "flat", "-borderwidth", 0, "-highlightthickness", 0, "-wrap", "word", "-width", 104,
           "-height", 28, "-padx", app.px(8), "-pady", app.px(6), "-insertbackground", TEXT, "-selectbackground",
           tint(CYAN, 0.3, SURFACE), "-selectforeground", TEXT, "-inactiveselectbackground",
           tint(CYAN, 0.22, SURFACE), "-state", "disabled"});
  tk.call({text, "tag", "configure", "err", "-foreground", SOFT_RED});
  tk.call({text, "tag", "configure", "note", "-foreground", MUTED});
  tk.call({"grid", text, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", tk::list({app.px(8), 0}), "-pady",
           app.px(8)});
  scrollbar = std::make_unique<ThinScrollbar>(kit.style, box.path, std::vector<std::string>{text, "yview"}, SURFACE,
                                              kit.scale);
  tk.call({text, "configure", "-yscrollcommand", scrollbar->set_command()});
  tk.call({"grid", scrollbar->path, "-row", 0, "-column", 1, "-sticky", "ns", "-padx",
           tk::list({app.px(2), app.px(6)}), "-pady", app.px(12)});
  register_scroll_target(tk, text, [&tk, t = text](int pixels) {
    if (pixels != 0) tk.call({t, "yview", "scroll", pixels, "pixels"});
  });
}

ServerTextDialog::~ServerTextDialog() = default;

void ServerTextDialog::show(const std::string& name_, TextLoader load) {
  tk::Interp& tk = app.tk;
  name = name_;
  load_ = std::move(load);
  tk.call({"wm", "title", window, name});
  tk.call({heading, "configure", "-text", name});
  _write("", LOADING);
  if (is_open()) {
    try {
      tk.call({"raise", window});
      tk.call({"focus", "-force", window});
    } catch (const tk::TclError&) {
    }
  } else {
    open();
  }
  refresh();
}

void ServerTextDialog::refresh() {
  if (!load_) return;
  const long long mine = ++seq;
  refresh_button->set_enabled(false);
  _status(LOADING, DIM);
  try {
    load_(TextDone(alive(), this, mine));
  } catch (...) {
    _done(mine, std::nullopt, failure_text(std::current_exception()));
  }
}

void ServerTextDialog::copy() {
  if (!value.empty()) app.copy_text(value);
}

void ServerTextDialog::_done(long long for_seq, const std::optional<std::string>& loaded, const std::string& error) {
  if (for_seq != seq) return;  // an older load's late answer
  refresh_button->set_enabled(true);
  if (!loaded) {
    _status(ellipsize(error, 70), SOFT_RED);
    if (value.empty()) _write("", error);
    return;
  }
  _write(trim_right(*loaded), EMPTY_NOTE);
  _status("Updated " + time_of_day(app.clock.wall()), DIM);
}

void ServerTextDialog::_status(const std::string& line, const std::string& color) {
  app.tk.call({status, "configure", "-text", line, "-foreground", color});
}

void ServerTextDialog::_write(const std::string& content, const std::string& note) {
  tk::Interp& tk = app.tk;
  tk.call({text, "configure", "-state", "normal"});
  tk.call({text, "delete", "1.0", "end"});
  value = content;
  if (content.empty()) {
    if (!note.empty()) tk.call({text, "insert", "end", note, "note"});
  } else {
    // Runs of lines of one style go in as one piece.
    std::vector<tk::Arg> insert{text, "insert", "end"};
    std::string run;
    bool run_err = false;
    auto flush = [&] {
      if (run.empty()) return;
      insert.emplace_back(run);
      insert.emplace_back(run_err ? "err" : "");
      run.clear();
    };
    for (std::string line : split(content, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool err = is_error_line(line);
      if (err != run_err) {
        flush();
        run_err = err;
      }
      run += line;
      run += '\n';
    }
    flush();
    tk.call(insert);
  }
  tk.call({text, "configure", "-state", "disabled"});
  tk.call({text, "see", "end"});
}

}  // namespace pelbo
