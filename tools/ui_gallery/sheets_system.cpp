// The Server page's System tab sheets: each section in a window of its own
// (no engine), drawn from the agent views of the server tests' System scene
// as if the agent were reachable.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_window/app.h"
#include "app_window/hub_json.h"
#include "app_window/page_table.h"
#include "app_window/server/server_system.h"
#include "app_window/server/server_system_updates.h"
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

namespace {

Json system_scene() {
  std::ifstream in(std::string(PELBO_SERVER_SCENE_DIR) + "/server_system.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto scene = parse_json(text.str());
  return scene && scene->is_object() ? *scene : Json::object();
}

// One face of a section: the views it shows (view key, scene entry) and
// what else is set before the grab.
struct SystemFace {
  std::string file, section;
  std::vector<std::pair<std::string, std::string>> views;
  std::function<void(SystemTab&, const Json& scene)> adjust;
  int height = 1060;
};

std::vector<SystemFace> faces() {
  return {
      {"30_server_system_updates", "Updates", {{"updates", "sys_updates"}},
       [](SystemTab& sys, const Json& scene) {
         auto& u = dynamic_cast<UpdatesSection&>(*sys.sections.at("Updates"));
         u.model.apply_output = text(member(member(scene, "apply_updates"), "output"));
         u.model.reboot_at = sys.page.model.host.clock().wall() + 42;
       }},

      {"31_server_system_storage", "Storage", {{"storage", "storage"}}, nullptr, 800},
  };
}

}  // namespace

int system_sheets(const std::filesystem::path& out) {
  const Json scene = system_scene();
  auto interp = tk::Interp::create();
  int failures = 0;
  {
    AppOptions o;
    o.pages = {page_row<ServerPage>("server", "Server")};
    o.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
    PelboDesktopApp app(*interp, o);
    auto& page = dynamic_cast<ServerPage&>(*app.page("server"));
    page.hub_caller = [](const std::string&, const std::string&, const std::optional<Json>&, double) -> Json {
      throw HubError("No hub in the gallery.", std::nullopt, true);
    };
    app.show_page("server");
    page.show_tab("System");
    auto& sys = dynamic_cast<SystemTab&>(*page.tabs.at("System"));
    for (const auto& face : faces()) {
      sys.show_section(face.section, false);
      for (const auto& [key, entry] : face.views) {
        SystemViewState& v = sys.model.views[key];
        v.data = member(scene, entry);
        ++v.answers;
        v.at = app.clock.wall() - 12;
      }
      if (face.adjust) face.adjust(sys, scene);
      // Drawn as with the agent reachable.
      page.model.ready = true;
      sys.ready(true, "");
      sys.render_section(face.section);
      sys.render_status();
      failures += grab(app, out / (face.file + ".png"), 1000, face.height) ? 0 : 1;
    }
    app.quit();
  }
  interp.reset();
  return failures;
}

}  // namespace pelbo::gallery
