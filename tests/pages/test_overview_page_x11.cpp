#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_window/pages/overview_page.h"
#include "app_window/page_table.h"
#include "base/text.h"
#include "imaging/codec.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::load_scene;
using pelbo::testing::PageScene;
using pelbo::testing::with_interp;

namespace {

OverviewPage& overview(PageScene& scene) { return dynamic_cast<OverviewPage&>(*scene.app.page("overview")); }

std::string shown(PageScene& scene, const std::string& key) {
  return scene.fx.tk.call({overview(scene).labels.at(key), "cget", "-text"});
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(OverviewPage, ThisMachinesHeartbeatsFillTheGaugesAndFacts) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    ASSERT_TRUE(scene.beat(2));  // the CPU share needs two readings
    OverviewPage& page = overview(scene);
    const Json& t = scene.app.telemetry;
    EXPECT_TRUE(ends_with(page.gauges["cpu"]->text("value"), "%"));
    EXPECT_TRUE(ends_with(page.gauges["memory"]->text("value"), "%"));
    EXPECT_TRUE(ends_with(page.gauges["memory"]->text("sub"), " GB"));
    EXPECT_NE(page.gauges["memory"]->text("foot").find(" GB free of "), std::string::npos);
    EXPECT_EQ(page.gauges["disk"]->text("foot").rfind("System drive \u00b7 ", 0), 0u);
    if (t["battery_pct"].is_null()) {
      EXPECT_EQ(page.gauges["battery"]->text("value"), "AC");
      EXPECT_EQ(page.gauges["battery"]->text("sub"), "No battery");
      EXPECT_EQ(page.gauges["battery"]->text("foot"), "Desktop power");
      EXPECT_FALSE(page.gauges["battery"]->model.has_value());
    }
    EXPECT_NE(shown(scene, "fact_uptime"), "\u2014");
    EXPECT_EQ(shown(scene, "fact_processes"), std::to_string(t["process_count"].get<long long>()));
    EXPECT_TRUE(ends_with(shown(scene, "fact_latency"), " ms"));  // from the hub's acknowledgements
    EXPECT_EQ(shown(scene, "fact_actions"), "0");
    EXPECT_NE(shown(scene, "fact_connected"), "Offline");
    EXPECT_EQ(shown(scene, "updated").rfind("Updated ", 0), 0u);
    EXPECT_EQ(page.model->performance.points("ram").size(), 3u);
    scene.screenshot("overview_this_machine", 1280, 800);
  });
}

TEST(OverviewPage, AHistoryEndingAtTheHubsTimeSeedsBothChartsAndTheSceneIsDrawn) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    ASSERT_TRUE(scene.play(load_scene("overview_history")));
    OverviewPage& page = overview(scene);
    EXPECT_EQ(page.model->performance.points("cpu").size(), 13u);
    EXPECT_EQ(page.model->performance.points("cpu")[4], 41);  // a stored 0 repeats the sample before
    EXPECT_EQ(page.model->network.points("down").size(), 13u);
    ASSERT_TRUE(scene.play(load_scene("overview_busy")));
    ASSERT_TRUE(scene.beat());
    EXPECT_EQ(page.gauges["battery"]->text("value"), "23%");
    EXPECT_EQ(page.gauges["battery"]->model.color(), AMBER);
    EXPECT_EQ(page.gauges["disk"]->model.color(), AMBER);
    EXPECT_EQ(shown(scene, "brightness"), "70%");
    EXPECT_EQ(shown(scene, "volume"), "35%");
    EXPECT_EQ(*page.model->texts().get("net_foot"), "Wi-Fi Harbor Street 5G \u00b7 192.168.1.23");
    // Let the gauges finish easing before the pictures.
    scene.settle([&] {
      for (auto& [k, g] : page.gauges)
        if (g->model.easing()) return false;
      return true;
    });
    EXPECT_FALSE(scene.screenshot("overview_1280x800", 1280, 800).empty());
    EXPECT_FALSE(scene.screenshot("overview_900x800", 900, 800).empty());
  });
}

TEST(OverviewPage, ScreenshotAndLockRunThroughTheWindowsActions) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    const auto desktop = scene.fx.home.path() / "Desktop";
    std::filesystem::create_directories(desktop);
    OverviewPage& page = overview(scene);
    tk.call({page.action_buttons.at("Screenshot"), "invoke"});
    std::filesystem::path saved;
    ASSERT_TRUE(scene.settle(
        [&] {
          for (const auto& e : std::filesystem::directory_iterator(desktop))
            if (e.path().extension() == ".png" && e.path().filename().string().rfind("screenshot_", 0) == 0 &&
                !scene.app.log_lines.empty() && scene.app.log_lines.back().second.rfind("[UI] Screenshot: ok", 0) == 0)
              saved = e.path();
          return !saved.empty();
        },
        30));
    std::ifstream in(saved, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto png = decode_png(bytes.str());
    ASSERT_TRUE(png);
    EXPECT_GT(png->width, 100);

    tk.call({page.action_buttons.at("Lock PC"), "invoke"});
    ASSERT_TRUE(scene.settle([&] {
      for (const auto& t : scene.fx.toasts)
        if (t.title == "Lock PC") return true;
      return false;
    }));
    const auto& toast = scene.fx.toasts.back();
    EXPECT_EQ(toast.kind, "error");
    EXPECT_NE(toast.message.find("isn't available"), std::string::npos) << toast.message;
    bool logged = false;
    for (const auto& [time, line] : scene.app.log_lines)
      logged = logged || line == "[UI] Lock PC: failed \u2014 " + toast.message;
    EXPECT_TRUE(logged);
  });
}

TEST(OverviewPage, AWindowClosedWhileAGaugeEasesGoesCleanly) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    pelbo::testing::AppFixtureOptions o;
    o.engine = false;
    o.pages = PAGES();
    pelbo::testing::AppFixture fx(tk, o);
    fx.app->show_page("overview");
    tk.call({"update"});
    auto& page = dynamic_cast<OverviewPage&>(*fx.app->page("overview"));
    fx.app->_on_telemetry({{"cpu_pct", 90}, {"ram_pct", 80}});
    ASSERT_TRUE(page.gauges["cpu"]->model.easing());
    // The pages' pending easing steps are cancelled on the window's own
    // timers, which must still be there.
    fx.app.reset();
    tk.call({"update"});
  });
}

TEST(OverviewPage, WhileNotShownItDrawsNothingAndOnShowingDrawsTheLatestStateOnce) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    pelbo::testing::AppFixtureOptions o;
    o.engine = false;
    o.pages = PAGES();
    pelbo::testing::AppFixture fx(tk, o);
    fx.app->show_page("overview");
    tk.call({"update"});
    auto& page = dynamic_cast<OverviewPage&>(*fx.app->page("overview"));
    auto still = [&] {
      for (auto& [k, g] : page.gauges)
        if (g->model.easing()) return false;
      return true;
    };
    auto pictures = [&] {
      std::vector<int> n;
      for (auto& [k, g] : page.gauges) n.push_back(g->model.frames());
      n.push_back(page.model->performance.frames());
      n.push_back(page.model->network.frames());
      return n;
    };
    auto record = [](double cpu, double ram) {
      return Json{{"cpu_pct", cpu}, {"ram_pct", ram}, {"disk_pct", 40}, {"net_down_kbps", cpu}, {"net_up_kbps", 2}};
    };
    fx.app->_on_telemetry(record(30, 50));
    ASSERT_TRUE(fx.update_until(still));
    const std::vector<int> before = pictures();

    // An easing cut short by another page's showing draws no more frames
    // (its first step drew at once), and neither do the records that come
    // behind the other page and with the window hidden in the tray.
    fx.app->_on_telemetry(record(95, 50));
    ASSERT_TRUE(page.gauges["cpu"]->model.easing());
    fx.app->show_page("devices");
    EXPECT_FALSE(page.gauges["cpu"]->model.easing());  // no timer left to draw more
    EXPECT_EQ(page.gauges["cpu"]->model.frames(), before[1] + 1);
    std::vector<int> hidden = pictures();
    fx.app->_on_telemetry(record(85, 77));
    fx.app->hide_window(false);
    for (int i = 0; i < 4; ++i) fx.app->_on_telemetry(record(60 + i, 70 + i));
    fx.app->show_window();
    fx.app->_on_telemetry(record(85, 77));
    tk.call({"update"});
    EXPECT_EQ(pictures(), hidden);
    EXPECT_TRUE(still());
    EXPECT_EQ(page.model->performance.points("cpu").size(), 8u);

    // Shown again: one picture of each gauge whose reading changed and of
    // each chart, at once and with the latest values (battery, CPU, disk,
    // memory, then the two charts).
    fx.app->show_page("overview");
    tk.call({"update"});
    const std::vector<int> more = {0, 1, 0, 1, 1, 1};
    const std::vector<int> after = pictures();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], hidden[i] + more[i]) << i;
    EXPECT_TRUE(still());
    EXPECT_EQ(page.gauges["cpu"]->model.shown(), 85);
    EXPECT_EQ(page.gauges["memory"]->model.shown(), 77);
    EXPECT_EQ(page.gauges["cpu"]->text("value"), "85%");
  });
}

TEST(OverviewPage, AGaugesTextsStayInsideItsRingAtDisplayScaling) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({"tk", "scaling", 1.25 * 96.0 / 72.0});
    pelbo::testing::AppFixtureOptions o;
    o.engine = false;
    o.pages = PAGES();
    pelbo::testing::AppFixture fx(tk, o);
    ASSERT_EQ(fx.app->scale, 1.25);
    tk.call({"wm", "geometry", ".", "1225x800"});  // the narrowest window at this scale
    fx.app->show_page("overview");
    auto& page = dynamic_cast<OverviewPage&>(*fx.app->page("overview"));
    fx.app->_on_telemetry({{"cpu_pct", 98},
                           {"cpu_freq_mhz", 4990},
                           {"disk_pct", 96},
                           {"disk_free_gb", 1187},
                           {"disk_total_gb", 3726},
                           {"ram_pct", 100},
                           {"ram_used_gb", 119.3}});
    tk.call({"update"});
    // Each text's box on its canvas against the room the ring leaves over
    // the middle half of the box's rows, where its letters' ink is.
    auto check = [&](const std::string& gauge, const std::string& item) {
      const RingGauge& g = *page.gauges.at(gauge);
      const std::string text = g.text(item);
      const int w = std::stoi(tk.call({"winfo", "width", g.path})), h = std::stoi(tk.call({"winfo", "height", g.path}));
      const auto layout = gauge_layout(w, h, fx.app->scale);
      EXPECT_TRUE(layout) << gauge;
      if (!layout) return text;
      for (const std::string& id : split_ws(tk.call({g.path, "find", "all"}))) {
        if (tk.call({g.path, "type", id}) != "text" || tk.call({g.path, "itemcget", id, "-text"}) != text) continue;
        const auto box = split_ws(tk.call({g.path, "bbox", id}));
        const double left = std::stod(box[0]), top = std::stod(box[1]), right = std::stod(box[2]),
                     bottom = std::stod(box[3]);
        const double mid = (top + bottom) / 2 - layout->cy, quarter = (bottom - top) / 4;
        EXPECT_LE(right - left, ring_inner_width(layout->size, mid - quarter, mid + quarter))
            << gauge << " " << item << " \"" << text << "\" at " << w << " x " << h;
      }
      return text;
    };
    EXPECT_EQ(check("disk", "sub").substr(0, 4), "1187");
    EXPECT_TRUE(ends_with(check("disk", "sub"), "\u2026"));
    // Texts that fit stay whole.
    EXPECT_EQ(check("cpu", "sub"), "4.99 GHz");
    EXPECT_EQ(check("memory", "value"), "100%");
    EXPECT_EQ(check("memory", "sub"), "119.3 GB");
  });
}
