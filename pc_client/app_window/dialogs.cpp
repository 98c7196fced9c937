#include "app_window/dialogs.h"

#include <algorithm>
#include <cmath>

#include "app_window/app.h"
#include "app_window/pages/presence.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "tk/interp.h"
#include "tk/palette.h"
#include "tk/style.h"

namespace pelbo {
namespace {

// Division rounded toward minus infinity.
int floor_div(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

// Runs a call the system may refuse (the window went away meanwhile).
void try_call(tk::Interp& tk, const std::vector<tk::Arg>& argv) {
  try {
    tk.call(argv);
  } catch (const tk::TclError&) {
  }
}

}  // namespace

DialogSpot dialog_spot(int x, int y, int width, int height, int w, int h) {
  DialogSpot spot;
  spot.x = std::max(0, x + floor_div(width - w, 2));
  spot.y = std::max(0, y + std::max(40, floor_div(height - h, 3)));
  return spot;
}

std::optional<Json> quickdrop_dialog_payload(const std::string& content, const std::string& title) {
  const std::string body = trim(content);
  if (body.empty()) return std::nullopt;
  std::string heading = trim(title);
  if (heading.empty()) heading = "From Pelbo PC";
  if (looks_like_url(body)) return Json{{"url", as_url(body)}, {"title", heading}};
  return Json{{"text", body}, {"title", heading}};
}

std::optional<std::string> prompt_problem(const std::string& text, const PromptCheck& validate) {
  if (text.empty()) return "Type something first.";
  if (validate) return validate(text);
  return std::nullopt;
}

bool is_error_line(const std::string& line) {
  const std::string low = to_lower_ascii(line);
  return low.find("error") != std::string::npos || low.find("exception") != std::string::npos ||
         low.find("traceback") != std::string::npos;
}

// ---- the base --------------------------------------------------------------

Dialog::Dialog(PelboDesktopApp& app_, const std::string& title) : app(app_), window(app_.kit->style.child(".", "dialog")) {
  tk::Interp& tk = app.tk;
  tk.call({"toplevel", window, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"wm", "withdraw", window});
  tk.call({"wm", "title", window, title});
  try_call(tk, {"wm", "transient", window, "."});
  tk.call({"wm", "resizable", window, 0, 0});
  const std::string close_cmd = tk.command([this](const std::vector<std::string>&) { close(); }, window);
  tk.call({"wm", "protocol", window, "WM_DELETE_WINDOW", close_cmd});
  tk.call({"bind", window, "<Escape>", close_cmd});
}

Dialog::~Dialog() {
  alive_.reset();
  tk::Interp& tk = app.tk;
  if (!grab_job_.empty()) tk.cancel_after(grab_job_);
  try_call(tk, {"grab", "release", window});
  try_call(tk, {"destroy", window});
}

void Dialog::open() {
  tk::Interp& tk = app.tk;
  tk.call({"update", "idletasks"});
  const int w = std::stoi(tk.call({"winfo", "reqwidth", window}));
  const int h = std::stoi(tk.call({"winfo", "reqheight", window}));
  const DialogSpot spot =
      dialog_spot(std::stoi(tk.call({"winfo", "rootx", "."})), std::stoi(tk.call({"winfo", "rooty", "."})),
                  std::stoi(tk.call({"winfo", "width", "."})), std::stoi(tk.call({"winfo", "height", "."})), w, h);
  tk.call({"wm", "geometry", window, "+" + std::to_string(spot.x) + "+" + std::to_string(spot.y)});
  tk.call({"wm", "deiconify", window});
  style_titlebar(tk, window);
  try_call(tk, {"raise", window});
  if (!grab_job_.empty()) tk.cancel_after(grab_job_);
  grab_job_ = tk.after(60, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    grab_job_.clear();
    if (grabs()) try_call(app.tk, {"grab", "set", window});
    try_call(app.tk, {"focus", "-force", window});
    try {
      focus_first();
    } catch (const tk::TclError&) {
    }
  });
}

void Dialog::close() {
  tk::Interp& tk = app.tk;
  if (!grab_job_.empty()) {
    tk.cancel_after(grab_job_);
    grab_job_.clear();
  }
  try_call(tk, {"grab", "release", window});
  try_call(tk, {"wm", "withdraw", window});
  try_call(tk, {"focus", "-force", "."});
}

bool Dialog::is_open() const {
  try {
    return app.tk.call({"wm", "state", window}) == "normal";
  } catch (const tk::TclError&) {
    return false;
  }
}

std::string Dialog::make_body(double padx, double pady) {
  const std::string body = window + ".body";
  app.tk.call({"frame", body, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  app.tk.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", app.px(padx), "-pady", app.px(pady)});
  app.tk.call({"grid", "columnconfigure", body, 0, "-weight", 1});
  return body;
}

std::string Dialog::label(const std::string& parent, const std::string& text, const std::string& font,
                          const std::string& color, int wrap) {
  const std::string path = app.kit->style.child(parent, "label");
  app.tk.call({"label", path, "-text", text, "-font", font, "-foreground", color, "-background", CARD, "-anchor", "w",
               "-justify", "left", "-borderwidth", 0, "-padx", 0, "-pady", 0, "-wraplength", wrap});
  return path;
}

tk::Entry Dialog::entry(const std::string& parent, double width, double height, double size) {
  return tk::Entry(app.kit->style, parent, WidgetKit::field_look(app.kit->fonts(size), width, height));
}

std::string Dialog::make_buttons(const std::string& parent) {
  const std::string row = app.kit->style.child(parent, "buttons");
  app.tk.call({"frame", row, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  ButtonOptions o;
  o.kind = "secondary";
  o.width = 92;
  cancel_button.emplace(app.kit->button(row, "Cancel", [this] { close(); }, o));
  app.tk.call({"pack", cancel_button->path, "-side", "left"});
  return row;
}

std::string Dialog::error_and_buttons(const std::string& body, int row, const std::string& ok_text,
                                      const std::string& icon, std::function<void()> accept,
                                      std::optional<tk::Button>& ok) {
  tk::Interp& tk = app.tk;
  const std::string error = label(body, "", app.kit->fonts(11), SOFT_RED);
  tk.call({"grid", error, "-row", row, "-column", 0, "-sticky", "w", "-pady", tk::list({app.px(6), 0})});
  tk.call({"grid", "rowconfigure", body, row, "-minsize", app.px(16 + 6)});
  const std::string buttons = make_buttons(body);
  tk.call({"grid", buttons, "-row", row + 1, "-column", 0, "-sticky", "e", "-pady", tk::list({app.px(8), 0})});
  ButtonOptions o;
  o.kind = "primary";
  o.icon = icon;
  o.width = 100;
  ok.emplace(app.kit->button(buttons, ok_text, std::move(accept), o));
  tk.call({"pack", ok->path, "-side", "left", "-padx", tk::list({app.px(8), 0})});
  return error;
}

// ---- ConfirmDialog ---------------------------------------------------------

ConfirmDialog::ConfirmDialog(PelboDesktopApp& app_) : Dialog(app_, "Confirm") {
  tk::Interp& tk = app.tk;
  const std::string body = make_body();
  const int side = app.px(40);
  badge = body + ".badge";
  tk.call({"canvas", badge, "-width", side, "-height", side, "-background", CARD, "-highlightthickness", 0,
           "-borderwidth", 0});
  tk.call({"grid", badge, "-row", 0, "-column", 0, "-rowspan", 2, "-sticky", "n", "-padx", tk::list({0, app.px(14)})});
  heading = label(body, "", app.kit->fonts.s(16), TEXT);
  tk.call({"grid", heading, "-row", 0, "-column", 1, "-sticky", "w"});
  message = label(body, "", app.kit->fonts(12), MUTED, app.px(340));
  tk.call({"grid", message, "-row", 1, "-column", 1, "-sticky", "w", "-pady", tk::list({app.px(2), 0})});
  tk.call({"grid", "columnconfigure", body, 0, "-weight", 0});
  tk.call({"grid", "columnconfigure", body, 1, "-weight", 1});
  const std::string row = make_buttons(body);
  tk.call({"grid", row, "-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "e", "-pady", tk::list({app.px(20), 0})});
  ButtonOptions o;
  o.width = 110;
  o.kind = "danger";
  ok_danger.emplace(app.kit->button(row, "", [this] { _confirm(); }, o));
  o.kind = "primary";
  ok_primary.emplace(app.kit->button(row, "", [this] { _confirm(); }, o));
  tk.call({"bind", window, "<Return>", tk.command([this](const std::vector<std::string>&) { _on_return(); }, window)});
}

void ConfirmDialog::ask(const std::string& heading_text, const std::string& message_text,
                        const std::string& confirm_text, std::function<void()> on_confirm, bool danger_) {
  tk::Interp& tk = app.tk;
  danger = danger_;
  const char* accent = danger ? RED : CYAN;
  const int side = app.px(40);
  tk.call({badge, "delete", "all"});
  tk.call({badge, "create", "image", side / 2, side / 2, "-image",
           app.kit->style.pill(side, side, app.px(12), tint(accent, 0.16))});
  const std::string icon = app.kit->icons.get(danger ? "error" : "info", 20, accent);
  if (!icon.empty()) tk.call({badge, "create", "image", side / 2, side / 2, "-image", icon});
  tk.call({heading, "configure", "-text", heading_text});
  tk.call({message, "configure", "-text", message_text});
  try_call(tk, {"pack", "forget", ok_danger->path, ok_primary->path});
  tk::Button& ok = ok_button();
  ok.set_text(confirm_text);
  tk.call({"pack", ok.path, "-side", "left", "-padx", tk::list({app.px(8), 0})});
  on_confirm_ = std::move(on_confirm);
  open();
}

void ConfirmDialog::focus_first() { app.tk.call({"focus", ok_button().path}); }

void ConfirmDialog::_on_return() {
  // Return on a focused "Cancel" is a cancel: a user who moved there never
  // runs the action by pressing Return.
  if (cancel_button && app.tk.call({"focus"}) == cancel_button->path) {
    close();
    return;
  }
  _confirm();
}

void ConfirmDialog::_confirm() {
  std::function<void()> fn = std::exchange(on_confirm_, {});
  close();
  if (fn) fn();
}

// ---- QuickDropDialog -------------------------------------------------------

QuickDropDialog::QuickDropDialog(PelboDesktopApp& app_) : Dialog(app_, "Send to phone") {
  tk::Interp& tk = app.tk;
  const std::string body = make_body();
  heading = label(body, "Send to phone", app.kit->fonts.s(16), TEXT);
  tk.call({"grid", heading, "-row", 0, "-column", 0, "-sticky", "w"});
  explanation = label(body, "Paste a link to open it on the phone, or type a note to show there.", app.kit->fonts(12),
                      MUTED, app.px(380));
  tk.call({"grid", explanation, "-row", 1, "-column", 0, "-sticky", "w", "-pady", tk::list({app.px(2), app.px(10)})});
  const std::string link_label = label(body, "Link or note", app.kit->fonts(11), DIM);
  tk.call({"grid", link_label, "-row", 2, "-column", 0, "-sticky", "w"});
  tk.call({"grid", "rowconfigure", body, 2, "-minsize", app.px(16)});
  content.emplace(entry(body, 380, 38, 13));
  tk.call({"grid", content->path, "-row", 3, "-column", 0, "-sticky", "ew", "-pady", tk::list({app.px(2), 0})});
  const std::string title_label = label(body, "Title (optional)", app.kit->fonts(11), DIM);
  tk.call({"grid", title_label, "-row", 4, "-column", 0, "-sticky", "w", "-pady", tk::list({app.px(8), 0})});
  tk.call({"grid", "rowconfigure", body, 4, "-minsize", app.px(16 + 8)});
  title.emplace(entry(body, 380, 34, 12));
  tk.call({"grid", title->path, "-row", 5, "-column", 0, "-sticky", "ew", "-pady", tk::list({app.px(2), 0})});
  error = error_and_buttons(body, 6, "Send", "send", [this] { _send(); }, send);
  const std::string send_cmd = tk.command([this](const std::vector<std::string>&) { _send(); }, window);
  tk.call({"bind", content->path, "<Return>", send_cmd});
  tk.call({"bind", title->path, "<Return>", send_cmd});
}

void QuickDropDialog::ask(const std::string& device_name, std::function<void(const Json&)> on_send) {
  app.tk.call({heading, "configure", "-text", "Send to " + device_name});
  content->set("");
  title->set("");
  app.tk.call({error, "configure", "-text", ""});
  on_send_ = std::move(on_send);
  open();
}

void QuickDropDialog::focus_first() { app.tk.call({"focus", content->path}); }

void QuickDropDialog::_send() {
  std::optional<Json> payload = quickdrop_dialog_payload(content->get(), title->get());
  if (!payload) {
    app.tk.call({error, "configure", "-text", "Type a link or a note first."});
    return;
  }
  auto fn = std::exchange(on_send_, {});
  close();
  if (fn) fn(*payload);
}

// ---- PromptDialog ----------------------------------------------------------

PromptDialog::PromptDialog(PelboDesktopApp& app_) : Dialog(app_, "Pelbo") {
  tk::Interp& tk = app.tk;
  const std::string body = make_body();
  heading = label(body, "", app.kit->fonts.s(16), TEXT);
  tk.call({"grid", heading, "-row", 0, "-column", 0, "-sticky", "w"});
  message = label(body, "", app.kit->fonts(12), MUTED, app.px(380));
  tk.call({"grid", message, "-row", 1, "-column", 0, "-sticky", "w", "-pady", tk::list({app.px(2), app.px(10)})});
  input.emplace(entry(body, 400, 36, 13));
  tk.call({"grid", input->path, "-row", 2, "-column", 0, "-sticky", "ew"});
  error = error_and_buttons(body, 3, "OK", "", [this] { _accept(); }, ok);
  tk.call({"bind", input->path, "<Return>",
           tk.command([this](const std::vector<std::string>&) { _accept(); }, window)});
}

void PromptDialog::ask(const std::string& heading_text, const std::string& message_text, const std::string& value,
                       const std::string& ok_text, std::function<void(const std::string&)> on_ok, PromptCheck validate) {
  tk::Interp& tk = app.tk;
  tk.call({heading, "configure", "-text", heading_text});
  tk.call({message, "configure", "-text", message_text});
  ok->set_text(ok_text);
  input->set(value);
  tk.call({error, "configure", "-text", ""});
  on_ok_ = std::move(on_ok);
  validate_ = std::move(validate);
  open();
}

void PromptDialog::focus_first() {
  tk::Interp& tk = app.tk;
  tk.call({"focus", input->path});
  tk.call({input->path, "selection", "range", 0, "end"});
  tk.call({input->path, "icursor", "end"});
}

void PromptDialog::_accept() {
  const std::string text = trim(input->get());
  if (std::optional<std::string> problem = prompt_problem(text, validate_)) {
    app.tk.call({error, "configure", "-text", *problem});
    return;
  }
  auto fn = std::exchange(on_ok_, {});
  validate_ = {};
  close();
  if (fn) fn(text);
}

}  // namespace pelbo
