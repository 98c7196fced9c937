#include "app_window/pages/log_page.h"

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/label.h"

namespace pelbo {

using tk::list;

void LogPage::build() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 1, "-weight", 1});
  PageHeader head = kit.page_header(
      frame, "Log",
      "Connection and action log from the Pelbo engine (last " + std::to_string(PelboDesktopApp::MAX_LOG_LINES) +
          " lines)");
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", a.px(18), "-pady",
           list({a.px(16), a.px(12)})});
  tk::Button clear_button = kit.button(head.right, "Clear", [this] { clear(); }, {"delete", "ghost", 0, 32});
  tk.call({"pack", clear_button.path, "-side", "right"});
  tk::Button copy_button = kit.button(head.right, "Copy", [this] { copy(); }, {"copy", "secondary", 0, 32});
  tk.call({"pack", copy_button.path, "-side", "right", "-padx", list({0, a.px(8)})});
  tk::Label label(kit.style, head.right, "Auto-scroll", {MUTED, BG, kit.fonts(12)});
  tk.call({"pack", label.path, "-side", "right", "-padx", list({a.px(8), a.px(12)})});
  autoscroll.emplace(kit.style, head.right, BG, CYAN, true);
  tk.call({"pack", autoscroll->path, "-side", "right"});

  box.emplace(kit.style, frame, TextBoxLook{SURFACE, BORDER, BG, SOFT, kit.fonts.m(12), 14, 40, 6});
  tk.call({"grid", box->path, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", a.px(18), "-pady",
           list({0, a.px(18)})});
  tk.call({box->text, "configure", "-spacing1", a.px(2), "-undo", 0, "-cursor", "arrow"});
  for (const auto& [tag, color] : TAGS()) tk.call({box->text, "tag", "configure", tag, "-foreground", color});

  for (const auto& [time, text] : a.log_lines) write(time, text);
  tk.call({box->text, "configure", "-state", "disabled"});
  tk.call({box->text, "see", "end"});
}

void LogPage::write(const std::string& time, const std::string& text) {
  tk.call({box->text, "insert", "end", time + "  ", "ts", text + "\n", _tag_for(text)});
  entries.add(text);
}

void LogPage::append(const std::string& time, const std::string& text) {
  if (!built || !box) return;
  tk.call({box->text, "configure", "-state", "normal"});
  write(time, text);
  if (const std::size_t lines = entries.trim(PelboDesktopApp::MAX_LOG_LINES))
    tk.call({box->text, "delete", "1.0", std::to_string(lines + 1) + ".0"});
  tk.call({box->text, "configure", "-state", "disabled"});
  if (visible) _scroll();
}

void LogPage::_scroll() {
  if (built && box && autoscroll && autoscroll->get()) tk.call({box->text, "see", "end"});
}

void LogPage::clear() {
  if (!box) return;
  tk.call({box->text, "configure", "-state", "normal"});
  tk.call({box->text, "delete", "1.0", "end"});
  tk.call({box->text, "configure", "-state", "disabled"});
  entries.clear();
  app->log_lines.clear();
}

void LogPage::copy() { app->copy_text(log_copy_text(app->log_lines)); }

}  // namespace pelbo
