// The UI gallery's sheets: each fills a frame of the root window with one
// group of widgets; the main program captures every sheet as a PNG.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_window/widget_kit.h"

namespace pelbo {
class PelboDesktopApp;
}

namespace pelbo::gallery {

struct Sheet {
  std::string name;
  std::function<void(WidgetKit& kit, const std::string& frame)> build;
};

// The Server page in a window of its own, one PNG per face; gives the
// number of failed grabs.
int server_sheets(const std::filesystem::path& out);
// The System tab's Network & security, Services & jobs and Logs sections,
// filled with canned agent views; gives the number of failed grabs.
int server_system_sheets(const std::filesystem::path& out);
// Lets the window draw at width x height, then saves it as a PNG.
bool grab(PelboDesktopApp& app, const std::filesystem::path& file, int width, int height);
// Runs the window's queue until `done` holds (about 5 s at most).
bool settle(PelboDesktopApp& app, const std::function<bool()>& done);
// The System tab's Updates and Storage sections; gives the number of failed
// grabs.
int system_sheets(const std::filesystem::path& out);

// A caption over a group of widgets on the sheet.
std::string caption(WidgetKit& kit, const std::string& parent, const std::string& text);
// A row frame on the sheet background.
std::string row(WidgetKit& kit, const std::string& parent, const std::string& bg = BG);

std::vector<Sheet> base_sheets();    // palette, fonts, buttons, icons, brand
std::vector<Sheet> widget_sheets();  // the widget set in its states
std::vector<Sheet> layout_sheets();  // cards, headers, pills, legends, avatars, scroll areas
std::vector<Sheet> toast_sheets();   // toasts of every kind, with and without a query
std::vector<Sheet> dialog_sheets();  // the window's dialogs, open over the sheet
std::vector<Sheet> window_sheets();  // the guide and the extension window over the sheet

// A whole page of the window, filled from the pages' scene files.
struct PageSheet {
  std::string name, page;
  std::vector<std::string> scenes;
  double width = 1280, height = 800;  // logical units
};
std::vector<PageSheet> page_sheets();
// The window at `scale` showing the sheet's page, drawn and ready for the
// grab; none (and `error` set) when a scene cannot be read.
std::unique_ptr<PelboDesktopApp> draw_page(tk::Interp& tk, const PageSheet& sheet, double scale, std::string& error);

}  // namespace pelbo::gallery
