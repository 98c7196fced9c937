// The window at its smallest size (980 x 640 units) at display scaling 1,
// 1.25 and 1.5: every page and every tab and section of the Server page, filled from
// the scenes (long values where a page has them), shows each label, button
// and entry whole, and so does the browser-extension window. With
// PELBO_FIT_SCREENSHOTS set, screenshots of each face land in the build
// folder's screenshots/ as fit_<face>_<scale>_<width>.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app_window/page_table.h"
#include "app_window/pages/assistant_page.h"
#include "app_window/pages/devices_page.h"
#include "app_window/pages/integrations_page.h"
#include "app_window/pages/overview_page.h"
#include "app_window/pages/processes_page.h"
#include "app_window/server/server_format.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_procs_tab.h"
#include "app_window/server/server_system.h"
#include "app_window/server/server_terminal.h"
#include "app_window/server/server_terminal_model.h"
#include "base/text.h"
#include "extension_setup.h"
#include "imaging/codec.h"
#include "meeting_bridge/meeting_bridge.h"
#include "meeting_bridge/scoped_folders.h"
#include "platform/screen.h"
#include "server/server_scene.h"
#include "support/fake_server_agent.h"
#include "support/fit_check.h"
#include "support/hub_settings.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

using testing::PageScene;
using testing::RecordedRequest;
using testing::RestAnswer;

// One snapshot with every device of the scenes (the later scene's record of
// a device wins: the fullest ones come last), then the scenes' other frames.
Json account_scene() {
  Json devices = Json::object(), rest = Json::array();
  Json snapshot;
  for (const Json& scene : {testing::server_scene("server_overview"), testing::load_scene("devices"),
                            testing::load_scene("phone"), testing::load_scene("activity_feed")}) {
    for (const Json& frame : scene.value("frames", Json::array())) {
      if (frame.value("type", "") != "snapshot") {
        rest.push_back(frame);
        continue;
      }
      if (snapshot.is_null()) snapshot = frame;
      for (const Json& d : frame["devices"]) devices[d["device_id"].get<std::string>()] = d;
    }
  }
  // The server page follows the one server whose agent the test plays.
  for (auto& [id, d] : devices.items())
    if (d.value("device_type", "") == "server" && id != "srv_test") d["online"] = false;
  snapshot["devices"] = Json::array();
  for (const auto& [id, d] : devices.items()) snapshot["devices"].push_back(d);
  Json frames = Json::array({snapshot});
  for (const Json& f : rest) frames.push_back(f);
  return Json{{"frames", frames}};
}

// The hub's REST answers: the server monitor's status, and an account with
// a key, an app and the meeting-notes feature on.
RestAnswer answer(const RecordedRequest& r, const Json& status) {
  auto json = [](const Json& body) { return RestAnswer{200, body.dump()}; };
  if (r.target.starts_with("/api/v1/server/")) return json(status);
  if (r.target == "/api/v1/api-keys")
    return json({{"keys", {{{"id", "k1"}, {"name", "Plenwork Integration"}, {"prefix", "pbk_7f3a"},
                            {"created_at", 1.7e9}}}}});
  if (r.target == "/api/v1/integrations")
    return json({{"integrations",
                  {{{"id", "a1"}, {"name", "Tarnwick Plenwork"}, {"base_url", "https://plenwork.example.com/api"},
                    {"status", "unreachable"}, {"auth_type", "bearer"}}}}});
  if (r.target == "/api/v1/features") return json({{"features", Json::array()}});
  return RestAnswer{404, R"({"detail": "Not found."})"};
}

// The smallest window, and the window a 1920 x 1080 screen starts with.
struct Size {
  int width, height;
};
constexpr Size SIZES[] = {{980, 640}, {1180, 760}};

class WindowFit : public ::testing::TestWithParam<double> {};

std::string face_name(std::string face) {
  for (char& c : face) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  return face;
}

// "1", "1.25", "1.5": the scale in a screenshot's name.
std::string scale_name(double scale) {
  std::string s = std::to_string(scale);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Moves every scrolled canvas under `w` (the page's scroll areas and lists)
// to `fraction` of its content.
void scroll_to(tk::Interp& tk, const std::string& w, double fraction) {
  for (const std::string& child : split_ws(tk.call({"winfo", "children", w}))) {
    if (tk.call({"winfo", "ismapped", child}) != "1") continue;
    if (tk.call({"winfo", "class", child}) == "Canvas" && !tk.call({child, "cget", "-yscrollcommand"}).empty())
      tk.call({child, "yview", "moveto", fraction});
    scroll_to(tk, child, fraction);
  }
}

// Screenshots of each face, when PELBO_FIT_SCREENSHOTS is set: they take
// most of the test's time, and are for looking at by eye.
bool screenshots() {
  static const bool on = std::getenv("PELBO_FIT_SCREENSHOTS") != nullptr;
  return on;
}

// Looks at the window as it is now at each size: the check, and on request
// a screenshot (at the smallest size also of the page scrolled to its end).
void look(PageScene& scene, const std::string& face, const testing::FitOptions& options) {
  tk::Interp& tk = scene.fx.tk;
  const std::string name = "fit_" + face_name(face) + "_" + scale_name(scene.app.scale) + "x";
  for (const Size& size : SIZES) {
    const int width = scene.app.px(size.width), height = scene.app.px(size.height);
    const std::string shot = name + "_" + std::to_string(size.width);
    if (screenshots())
      scene.screenshot(shot, width, height);
    else
      scene.resize(width, height);
    const auto problems = testing::fit_problems(tk, ".", options);
    EXPECT_TRUE(problems.empty()) << face << " at " << size.width << " x " << size.height << ", scale "
                                  << scene.app.scale << ":\n"
                                  << testing::describe(problems);
    if (size.width != SIZES[0].width || !screenshots()) continue;
    scroll_to(tk, ".content", 1.0);
    scene.screenshot(shot + "_end", width, height);
    scroll_to(tk, ".content", 0.0);
  }
}

// Waits until each view the section reads has been read, well or not.
bool section_read(PageScene& scene, SystemTab& sys, std::string_view section) {
  return scene.settle([&] {
    for (const SectionLoad& row : SECTION_LOADS()) {
      if (row.section != section) continue;
      for (const auto& [key, action] : row.loads) {
        const SystemViewState& v = sys.model.views[std::string(key)];
        if (!v.tried || v.busy) return false;
      }
    }
    return true;
  });
}

TEST_P(WindowFit, EveryPageAndServerTabShowsItsTextsWhole) {
  PELBO_REQUIRE_DISPLAY();
  const double scale = GetParam();
  testing::with_interp([&](tk::Interp& tk) {
    // The window takes its scaling from the display: 96 dpi times the scale.
    tk.call({"tk", "scaling", scale * 96.0 / 72.0});
    PageScene scene(tk);
    ASSERT_EQ(scene.app.scale, scale);
    testing::HubSettings settings(scene.fx.hub.ws_url());
    testing::FakeServerAgent agent(scene.fx.hub);
    for (const char* scene_name : {"server_system", "server_system_views"}) {
      const Json views = testing::server_scene(scene_name);
      for (const auto& [action, a] : views.items()) agent.set_answer(action, a);
    }
    const Json status = testing::server_scene("server_overview")["status"];
    scene.fx.hub.set_rest_handler([&](const RecordedRequest& r) { return answer(r, status); });
    auto& server = dynamic_cast<ServerPage&>(*scene.app.page("server"));
    testing::use_test_hub(server, scene.fx.hub.port());
    server.model.term_autoconnect = false;  // no shell: the tab's own texts are looked at

    ASSERT_TRUE(scene.play(account_scene()));
    ASSERT_TRUE(scene.play(testing::load_scene("overview_long")));
    ASSERT_TRUE(scene.beat());

    // What the pages let shorten to the width they get: the active window's
    // title and the Wi-Fi network's name on the Overview, and the server's
    // command lines.
    testing::FitOptions options;
    auto& overview = dynamic_cast<OverviewPage&>(*scene.app.page("overview"));
    options.may_elide = {overview.labels.at("window_title"), overview.labels.at("fact_wifi")};

    for (const PageRow& row : PAGES()) {
      scene.app.show_page(row.key);
      ASSERT_TRUE(scene.drain());
      if (row.key == "processes") {
        // The longest subtitle: a filter typed.
        auto& processes = dynamic_cast<ProcessesPage&>(*scene.app.page("processes"));
        ASSERT_TRUE(scene.settle([&] { return !processes.model->data.empty(); }));
        processes.filter->set("s");
        processes.render();
      }
      if (row.key == "integrations") {
        ASSERT_TRUE(scene.settle([&] { return scene.fx.hub.requests().size() >= 3; }));
      }
      if (row.key != "server") {
        look(scene, row.key, options);
        // The parts a page shows on demand.
        if (row.key == "assistant") {
          dynamic_cast<AssistantPage&>(*scene.app.page("assistant")).toggle_quick_tools();
          look(scene, "assistant quick tools", options);
        } else if (row.key == "devices") {
          dynamic_cast<DevicesPage&>(*scene.app.page("devices"))._toggle_pair_bar();
          look(scene, "devices pairing", options);
        } else if (row.key == "integrations") {
          auto& page = dynamic_cast<IntegrationsPage&>(*scene.app.page("integrations"));
          page._show_fathom_key_drawer();
          page._show_created_key("pbk_7f3a_" + std::string(48, 'X'));
          tk.call({"focus", "."});  // the key field's placeholder shows
          look(scene, "integrations key drawer", options);
        }
        continue;
      }
      ASSERT_TRUE(scene.settle([&] { return server.model.status.has_value() && server.model.reachable(); }));
      for (std::string_view tab : TABS) {
        server.show_tab(std::string(tab));
        ASSERT_TRUE(scene.drain());
        if (tab == "Processes") {
          auto& procs = dynamic_cast<ProcsTab&>(*server.tabs.at("Processes"));
          ASSERT_TRUE(scene.settle([&] { return !procs.state.busy && procs.state.ok_at.has_value(); }));
          for (const FitLabel& command : procs.commands) options.may_elide.insert(command.path());
        }
        if (tab == "Terminal") {
          auto& term = dynamic_cast<ServerTerminal&>(*server.tabs.at("Terminal"));
          look(scene, "server terminal live", options);
          term.set_mode(TERM_RUN);
          look(scene, "server terminal run", options);
          term.set_mode(TERM_LIVE);
          continue;
        }
        if (tab != "System") {
          look(scene, "server " + std::string(tab), options);
          continue;
        }
        auto& sys = dynamic_cast<SystemTab&>(*server.tabs.at("System"));
        for (std::string_view section : SECTIONS) {
          sys.show_section(std::string(section));
          ASSERT_TRUE(section_read(scene, sys, section));
          look(scene, "server system " + std::string(section), options);
        }
      }
    }

    // The server's agent away: each tab shows why in its hint.
    ASSERT_TRUE(scene.play({{"frames", {{{"type", "device_offline"}, {"device_id", agent.device_id()}}}}}));
    server.tick();
    ASSERT_TRUE(scene.drain());
    ASSERT_FALSE(server.model.reachable());
    for (std::string_view tab : TABS) {
      server.show_tab(std::string(tab));
      ASSERT_TRUE(scene.drain());
      look(scene, "server offline " + std::string(tab), options);
    }
  });
}

TEST_P(WindowFit, TheExtensionWindowShowsItsTextsWhole) {
  PELBO_REQUIRE_DISPLAY();
  const double scale = GetParam();
  testing::ScopedDataFolder data;
  meeting_bridge::BridgeOptions o;
  o.port = 0;
  o.token = "pairing-code-for-the-window-0123456789";
  o.post = [](const std::string&, const Json&, double) { return false; };
  o.launch = [] { return false; };
  meeting_bridge::MeetingBridge bridge(o);
  testing::with_interp([&](tk::Interp& tk) {
    tk.call({"tk", "scaling", scale * 96.0 / 72.0});
    auto w = extension_setup::show(tk, ".", &bridge);
    ASSERT_TRUE(w);
    tk.call({"wm", "geometry", ".", "+1400+0"});  // the parent aside
    tk.call({"wm", "geometry", *w, "+0+0"});
    for (int i = 0; i < 10; ++i) {
      tk.call({"update"});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const platform::Rect area{std::stoi(tk.call({"winfo", "rootx", *w})), std::stoi(tk.call({"winfo", "rooty", *w})),
                              std::stoi(tk.call({"winfo", "width", *w})), std::stoi(tk.call({"winfo", "height", *w}))};
    EXPECT_EQ(area.width, static_cast<int>(600 * scale));
    EXPECT_EQ(area.height, static_cast<int>(720 * scale));
    RgbaImage picture;
    ASSERT_EQ(platform::system_screen().grab(area, picture), "");
    std::filesystem::create_directories(testing::screenshot_dir());
    std::ofstream(testing::screenshot_dir() / ("fit_extension_" + scale_name(scale) + "x.png"), std::ios::binary)
        << encode_png(picture);
    const auto problems = testing::fit_problems(tk, *w);

    EXPECT_TRUE(problems.empty()) << "the extension window at scale " << scale << ":\n" << testing::describe(problems);
  });
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowFit, ::testing::Values(1.0, 1.25, 1.5), [](const auto& info) {
  return info.param == 1.0 ? std::string("Scale1") : info.param == 1.25 ? "Scale1_25" : "Scale1_5";
});

}  // namespace
}  // namespace pelbo
