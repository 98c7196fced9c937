// The UI gallery's sheets: each fills a frame of the root window with one
// group of widgets; the main program captures every sheet as a PNG.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app_window/widget_kit.h"

namespace pelbo::gallery {

struct Sheet {
  std::string name;
  std::function<void(WidgetKit& kit, const std::string& frame)> build;
};

// A caption over a group of widgets on the sheet.
std::string caption(WidgetKit& kit, const std::string& parent, const std::string& text);
// A row frame on the sheet background.
std::string row(WidgetKit& kit, const std::string& parent, const std::string& bg = BG);

std::vector<Sheet> base_sheets();    // palette, fonts, buttons, icons, brand
std::vector<Sheet> widget_sheets();  // the widget set in its states
std::vector<Sheet> layout_sheets();  // cards, headers, pills, legends, avatars, scroll areas
std::vector<Sheet> toast_sheets();   // toasts of every kind, with and without a query
std::vector<Sheet> dialog_sheets();  // the window's dialogs, open over the sheet

}  // namespace pelbo::gallery
