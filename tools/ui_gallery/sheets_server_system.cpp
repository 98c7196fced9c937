// The System tab's Network & security, Services & jobs and Logs sections in
// a window of their own: the page believes the engine is online with one
// server device, and the tab's agent views answer from canned records.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_window/app.h"
#include "app_window/page_table.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_system.h"
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

namespace {

// The Server page with an online server device and a connected engine.
class GalleryServerPage : public ServerPage {
 public:
  using ServerPage::ServerPage;
  bool engine_connected() override { return true; }
  Json devices() override {
    return Json::array({Json{{"device_id", "srv_gallery"},
                             {"device_type", "server"},
                             {"name", "Pelbo Server"},
                             {"online", true},
                             {"status", "online"},
                             {"last_seen", clock().wall()}}});
  }
};

// The agent's views of these sections, from the server tests' scene.
Json canned_views() {
  std::ifstream in(std::string(PELBO_SERVER_SCENE_DIR) + "/server_system_views.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto views = parse_json(text.str());
  return views && views->is_object() ? *views : Json::object();
}

}  // namespace

int server_system_sheets(const std::filesystem::path& out) {
  auto interp = tk::Interp::create();
  int failures = 0;
  {
    AppOptions o;
    o.pages = {page_row<GalleryServerPage>("server", "Server")};
    o.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
    PelboDesktopApp app(*interp, o);
    auto& page = dynamic_cast<ServerPage&>(*app.page("server"));
    page.hub_caller = [&app](const std::string&, const std::string&, const std::optional<Json>&, double) {
      const double now = app.clock.wall();
      return Json{{"snapshot", {{"name", "Pelbo Server"}, {"checked_at", now}, {"system", {{"hostname", "pelbo-1"}}}}},
                  {"problems", Json::array()}};
    };
    auto ok = [&](bool good) { failures += good ? 0 : 1; };
    app.show_page("server");
    ok(settle(app, [&] { return page.model.status.has_value(); }));
    page.show_tab("System");
    auto& sys = dynamic_cast<SystemTab&>(*page.tabs.at("System"));
    const Json views = canned_views();
    sys.model.send = [&views](const std::string& name, const Json&, ServerModel::ResultFn done) {
      done(views.contains(name) ? views[name] : Json{{"success", false}, {"error", "Not in the gallery."}});
    };
    const struct {
      const char* section;
      const char* file;
      int height;
    } faces[] = {{"Network & security", "32_server_system_netsec.png", 1000},
                 {"Services & jobs", "33_server_system_services.png", 900},
                 {"Logs", "34_server_system_logs.png", 760}};
    for (const auto& face : faces) {
      sys.show_section(face.section);
      ok(settle(app, [&] { return sys.model.refresh_enabled(); }));
      ok(grab(app, out / face.file, 1100, face.height));
    }
    app.quit();
  }
  interp.reset();
  return failures;
}

}  // namespace pelbo::gallery
