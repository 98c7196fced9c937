#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "imaging/codec.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::load_scene;
using pelbo::testing::PageScene;
using pelbo::testing::with_interp;

TEST(SceneKit, ScenesReachTheWindowOverTheSocketAndScreenshotsAreRealPngs) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    // The first heartbeat carried this machine's own readings.
    EXPECT_TRUE(scene.app.telemetry.contains("cpu_pct"));
    EXPECT_TRUE(scene.app.telemetry.contains("ram_total_gb"));

    Json s = load_scene("overview_history");
    s["telemetry"] = Json::array({{{"cpu_pct", 42.5}, {"ram_pct", 61}}});
    ASSERT_TRUE(scene.play(s));
    auto devices = scene.app.node->devices();
    ASSERT_TRUE(devices && devices->contains("ph_pixel"));
    EXPECT_TRUE(scene.app.history_seeded);

    ASSERT_TRUE(scene.beat());
    EXPECT_EQ(scene.app.telemetry.value("cpu_pct", 0.0), 42.5);
    ASSERT_TRUE(scene.beat());  // the scene's records ran out
    EXPECT_TRUE(scene.app.telemetry.contains("disk_total_gb"));

    const auto file = scene.screenshot("scene_kit", 640, 400);
    ASSERT_FALSE(file.empty());
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto png = decode_png(bytes.str());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 640);
    EXPECT_EQ(png->height, 400);
  });
}
