// A sheet of the window's dialogs: the question before something destructive
// and its milder form, the prompt, the quick drop with its error line, and
// the text viewer with a log whose error lines stand out. The dialogs are
// windows of their own, placed over the sheet as the window would show them.
#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "base/text.h"
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

namespace {

// The window the dialogs belong to, made once at the sheet's scaling. Its
// page area is taken off the root again, which the gallery fills itself.
PelboDesktopApp& dialog_owner(WidgetKit& kit, const std::string& frame) {
  static PelboDesktopApp* app = nullptr;  // lives until the program ends, with its windows
  if (app) return *app;
  tk::Interp& tk = kit.tk;
  const std::string scaling = tk.call({"tk", "scaling"});
  tk.call({"tk", "scaling", kit.scale * 96.0 / 72.0});
  tk.call({"pack", "forget", frame});
  AppOptions options;
  options.screen = std::make_pair(1920, 1080);
  options.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
  app = new PelboDesktopApp(tk, std::move(options));
  for (const std::string& part : {app->content, std::string(".header"), std::string(".header_line"), std::string(".sidebar")})
    tk.call({"grid", "forget", part});
  tk.call({"wm", "minsize", ".", 1, 1});
  tk.call({"wm", "geometry", ".", ""});  // the gallery's own size and place again
  tk.call({"wm", "geometry", ".", "+0+0"});
  tk.call({"tk", "scaling", scaling});
  tk.call({"pack", frame, "-fill", "both", "-expand", 1});
  return *app;
}

// Shows a dialog with its top-left corner at (x, y) of `area`.
void place(tk::Interp& tk, Dialog& d, const std::string& area, int x, int y) {
  d.open();
  tk.call({"update"});
  tk.call({"wm", "geometry", d.window,
           "+" + std::to_string(std::stoi(tk.call({"winfo", "rootx", area})) + x) + "+" +
               std::to_string(std::stoi(tk.call({"winfo", "rooty", area})) + y)});
}

int req_width(tk::Interp& tk, Dialog& d) { return std::stoi(tk.call({"winfo", "reqwidth", d.window})); }
int req_height(tk::Interp& tk, Dialog& d) { return std::stoi(tk.call({"winfo", "reqheight", d.window})); }

void dialogs_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  PelboDesktopApp& app = dialog_owner(kit, frame);
  static auto& danger = *new ConfirmDialog(app);
  static auto& info = *new ConfirmDialog(app);
  static auto& prompt = *new PromptDialog(app);
  static auto& drop = *new QuickDropDialog(app);
  static auto& viewer = *new ServerTextDialog(app);

  danger.ask("End Spotify?", "It closes at once; anything unsaved in it is lost.", "End process", [] {});
  info.ask("Install 3 updates?", "The server restarts its services when they are in.", "Install", [] {}, false);
  prompt.ask("Rename file", "A new name for notes.txt in /srv/share.", "notes.txt", "Rename",
             [](const std::string&) {});
  drop.ask("Pixel 8", [](const Json&) {});
  drop._send();  // empty: shows its error line
  std::string log;
  for (int i = 1; i <= 60; ++i) {
    log += "Dec 26 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00 api[812]: GET /v1/items/" +
           std::to_string(i) + " 200 " + std::to_string(3 + i % 7) + " ms\n";
    if (i == 52) log += "Dec 26 10:52:01 api[812]: ERROR upstream timed out (110: Connection timed out)\n";
    if (i == 57) {
      log += "Traceback (most recent call last):\n";
      log += "  File \"/srv/api/app.py\", line 88, in handle\n";
      log += "ValueError: item 57 has no owner\n";
    }
  }
  // Fewer lines than it opens with, so that the sheet fits the screen at 1.5.
  tk.call({viewer.text, "configure", "-height", 20});
  viewer.show("api.service", [log](TextDone done) { done(log); });
  tk.call({"update", "idletasks"});

  // Two columns: the two questions over the quick drop; the prompt over the
  // text viewer.
  const int gap = kit.px(24);
  const int col1 = std::max({req_width(tk, danger), req_width(tk, info), req_width(tk, drop)});
  const int col2 = std::max(req_width(tk, prompt), req_width(tk, viewer));
  const int height1 = req_height(tk, danger) + req_height(tk, info) + req_height(tk, drop) + 2 * gap;
  const int height2 = req_height(tk, prompt) + req_height(tk, viewer) + gap;
  const std::string area = kit.style.child(frame, "dialogs");
  tk.call({"frame", area, "-background", BG, "-width", col1 + col2 + 3 * gap, "-height",
           std::max(height1, height2) + 2 * gap});
  tk.call({"pack", area, "-side", "top"});
  caption(kit, frame, "Dialogs: confirm (danger, info), quick drop with its error; prompt; the text viewer");
  // Only the dialogs show over the sheet: earlier sheets' windows go.
  for (const std::string& child : split_ws(tk.call({"winfo", "children", "."})))
    if (tk.call({"winfo", "toplevel", child}) == child && tk.call({"winfo", "class", child}) == "Toplevel")
      tk.call({"wm", "withdraw", child});
  tk.call({"update"});
  place(tk, danger, area, gap, gap);
  place(tk, info, area, gap, 2 * gap + req_height(tk, danger));
  place(tk, drop, area, gap, 3 * gap + req_height(tk, danger) + req_height(tk, info));
  place(tk, prompt, area, 2 * gap + col1, gap);
  place(tk, viewer, area, 2 * gap + col1, 2 * gap + req_height(tk, prompt));
}

}  // namespace

std::vector<Sheet> dialog_sheets() { return {{"35_dialogs", dialogs_sheet}}; }

}  // namespace pelbo::gallery
