// ui_gallery: draws every widget of the window's widget set on sheets under
// the X display (or on Windows) and saves each sheet as a PNG.
//
//   ui_gallery --out DIR [--scale 1.5]
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "gallery.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "tk/interp.h"
#include "tk/scaling.h"

using namespace pelbo;

namespace {

// Grabs the main window from the screen into DIR/<name>.png.
bool save_window(tk::Interp& tk, const std::filesystem::path& out, const std::string& name) {
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", "."})), std::stoi(tk.call({"winfo", "rooty", "."})),
                      std::stoi(tk.call({"winfo", "width", "."})), std::stoi(tk.call({"winfo", "height", "."}))};
  RgbaImage picture;
  std::string error = platform::system_screen().grab(area, picture);
  auto file = out / (name + ".png");
  if (!error.empty()) {
    std::cerr << "[-] " << name << ": " << error << "\n";
    return false;
  }
  std::ofstream(file, std::ios::binary) << encode_png(picture);
  std::cout << "[+] " << file.string() << " (" << picture.width << "x" << picture.height << ")" << std::endl;
  return true;
}

int run(const std::filesystem::path& out, std::optional<double> forced_scale) {
  auto interp = tk::Interp::create();
  tk::Interp& tk = *interp;
  double scale = forced_scale ? *forced_scale : tk::display_scale(tk);
  tk.call({"wm", "title", ".", "Pelbo PC \u2014 UI gallery"});
  tk.call({".", "configure", "-background", BG});
  tk.call({"wm", "geometry", ".", "+0+0"});
  // Errors of idle callbacks are printed, not shown in a dialog that waits.
  int background_errors = 0;
  tk.call({"interp", "bgerror", "", tk.command([&](const std::vector<std::string>& a) {
             ++background_errors;
             std::cerr << "[-] " << (a.size() > 0 ? a[0] : "background error") << "\n";
           })});
  WidgetKit kit(tk, scale);
  std::filesystem::create_directories(out);
  int failures = 0;
  auto draw_sheets = [&](const std::vector<gallery::Sheet>& sheets) {
    for (const auto& sheet : sheets) {
      std::string frame = ".sheet";
      tk.call({"frame", frame, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
      tk.call({"pack", frame, "-fill", "both", "-expand", 1});
      sheet.build(kit, frame);
      tk.call({"update"});
      int w = std::stoi(tk.call({"winfo", "reqwidth", "."}));
      int h = std::stoi(tk.call({"winfo", "reqheight", "."}));
      tk.call({"wm", "geometry", ".", std::to_string(w) + "x" + std::to_string(h) + "+0+0"});
      tk.call({"update"});
      // Let the server draw the last exposures before the grab.
      for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        tk.call({"update"});
      }
      if (!save_window(tk, out, sheet.name)) ++failures;
      tk.call({"destroy", frame});
    }
  };
  std::vector<gallery::Sheet> sheets;
  for (auto group : {gallery::base_sheets(), gallery::widget_sheets(), gallery::layout_sheets(), gallery::toast_sheets()})
    sheets.insert(sheets.end(), group.begin(), group.end());
  draw_sheets(sheets);
  for (const auto& sheet : gallery::page_sheets()) {
    std::string error;
    auto app = gallery::draw_page(tk, sheet, scale, error);
    if (!app) {
      std::cerr << "[-] " << sheet.name << ": " << error << "\n";
      ++failures;
      continue;
    }
    if (!save_window(tk, out, sheet.name)) ++failures;
    // The page's widgets go before the page objects their callbacks reach.
    for (const char* part : {".header", ".header_line", ".sidebar"})
      if (tk.call({"winfo", "exists", part}) == "1") tk.call({"destroy", part});
    tk.call({"destroy", app->content});
    app.reset();
    tk.call({"wm", "deiconify", "."});
  }
  draw_sheets(gallery::window_sheets());
  // Last: the dialogs' owner is a window that stays until the program ends,
  // and an interpreter holds one window at a time.
  draw_sheets(gallery::dialog_sheets());
  return failures == 0 && background_errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out = "ui_gallery";
  std::optional<double> scale;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--scale" && i + 1 < argc) scale = std::stod(argv[++i]);
    else {
      std::cerr << "usage: ui_gallery --out DIR [--scale FACTOR]\n";
      return 2;
    }
  }
#ifndef _WIN32
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    const char* all = std::getenv("PELBO_REQUIRE_ALL");
    std::cerr << "[!] No X display (DISPLAY is unset).\n";
    return all && std::string(all) == "1" ? 1 : 77;  // 77: skipped
  }
#endif
  try {
    int code = run(out, scale);
    if (gallery::server_sheets(out) != 0) code = 1;
    if (gallery::system_sheets(out) != 0) code = 1;
    if (gallery::server_system_sheets(out) != 0) code = 1;
    tk::finish_thread();
    return code;
  } catch (const std::exception& e) {
    std::cerr << "[-] " << e.what() << "\n";
    return 1;
  }
}
