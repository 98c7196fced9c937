// Sheets of whole pages: the real window with the program's pages, filled
// from the scene files of the pages' tests, one sheet a page.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_window/app.h"
#include "app_window/page_table.h"
#include "gallery.h"
#include "telemetry.h"
#include "tk/interp.h"

namespace pelbo::gallery {
namespace {

std::vector<std::string> split_list(tk::Interp& tk, const std::string& list) {
  std::vector<std::string> out;
  const int n = std::stoi(tk.call({"llength", list}));
  for (int i = 0; i < n; ++i) out.push_back(tk.call({"lindex", list, i}));
  return out;
}

Json read_scene(const std::string& name) {
  std::ifstream in(std::string(PELBO_SCENE_DIR) + "/" + name + ".json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto scene = parse_json(text.str());
  return scene && scene->is_object() ? *scene : Json::object();
}

}  // namespace

std::vector<PageSheet> page_sheets() {
  // The whole window: header, sidebar and the page.
  return {
      {"09_window_overview", "overview", {"overview_history", "overview_busy"}, 1280, 800},
      {"10_processes", "processes", {}, 1280, 800},
      {"11_phone", "phone", {"phone"}, 1280, 1000},
      {"12_tools", "tools", {}, 1280, 800},
  };
}

std::unique_ptr<PelboDesktopApp> draw_page(tk::Interp& tk, const PageSheet& sheet, double scale, std::string& error) {
  // Only the main window shows: earlier sheets' top-level windows (the
  // toasts) are put away.
  for (const std::string& w : split_list(tk, tk.call({"winfo", "children", "."})))
    if (tk.call({"winfo", "toplevel", w}) == w) tk.call({"wm", "withdraw", w});
  // The window takes its scaling from the display's: 96 dpi times the scale.
  tk.call({"tk", "scaling", scale * 96.0 / 72.0});
  AppOptions options;
  options.pages = PAGES();
  options.screen = std::make_pair(1920, 1080);
  // An engine that never runs: only this PC's device id, so that a
  // snapshot listing it seeds the Overview.
  options.make_node = [](EngineCallbacks cb) {
    EngineOptions e;
    e.server_url = "ws://127.0.0.1:9/ws/devices";
    e.device_id = "pc_my_pc";
    e.device_name = "Work Laptop";
    // The Processes page reads this machine's processes.
    EngineServices services;
    services.collector = &get_collector();
    return std::make_shared<PCClientNode>(std::move(cb), std::move(e), std::move(services));
  };
  options.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
  // The gallery's root window outlives the sheet's window.
  options.destroy_on_quit = false;
  auto app = std::make_unique<PelboDesktopApp>(tk, std::move(options));
  // This machine's specs, as the window reads them at start.
  app->_got_specs(collect_static_specs(true));
  app->show_page(sheet.page);
  for (const auto& name : sheet.scenes) {
    const Json scene = read_scene(name);
    if (scene.empty()) {
      error = "no scene " + name;
      return nullptr;
    }
    for (const auto& frame : scene.value("frames", Json::array())) app->_on_event(frame);
    for (const auto& record : scene.value("telemetry", Json::array())) app->_on_telemetry(record);
  }
  tk.call({"wm", "minsize", ".", 1, 1});
  // At most the screen's size: a taller page scrolls.
  const int w = std::min(app->px(sheet.width), std::stoi(tk.call({"winfo", "screenwidth", "."})));
  const int h = std::min(app->px(sheet.height), std::stoi(tk.call({"winfo", "screenheight", "."})));
  tk.call({"wm", "geometry", ".", std::to_string(w) + "x" + std::to_string(h) + "+0+0"});
  // The gauges ease in for about a third of a second; the processes take
  // a first sample and come back through the window's queue, whose pump
  // goes on by itself once started.
  app->pump();
  for (int i = 0; i < 60; ++i) {
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return app;
}

}  // namespace pelbo::gallery
