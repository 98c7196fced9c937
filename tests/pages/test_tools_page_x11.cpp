#include <gtest/gtest.h>

#include <string>

#include "app_window/app.h"
#include "app_window/pages/tools_page.h"
#include "support/page_scene.h"
#include "telemetry.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "tk/palette.h"

using namespace pelbo;
using pelbo::testing::PageScene;
using pelbo::testing::SceneOptions;
using pelbo::testing::with_interp;

namespace {

SceneOptions on_tools() {
  SceneOptions o;
  o.show = "tools";
  return o;
}

std::string cget(tk::Interp& tk, const std::string& widget, const char* option) {
  return tk.call({widget, "cget", option});
}

// The grid cell of a tile as "row,column".
std::string cell(tk::Interp& tk, const std::string& widget) {
  const std::string info = tk.call({"grid", "info", widget});
  return tk.call({"dict", "get", info, "-row"}) + "," + tk.call({"dict", "get", info, "-column"});
}

}  // namespace

TEST(ToolsPage, ShowsThisMachinesSpecsAndRunsItsTiles) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_tools());
    PelboDesktopApp& app = scene.app;
    ToolsPage& page = dynamic_cast<ToolsPage&>(*app.page("tools"));
    ASSERT_TRUE(page.built);
    ASSERT_EQ(page.tiles.size(), 8u);
    // The window's first read (the fixture's few facts): no adapters yet.
    ASSERT_TRUE(scene.settle([&] { return app.specs.contains("os"); }, 20));
    EXPECT_EQ(cget(tk, page.values.at("gpu"), "-text"), "Detecting…");
    EXPECT_EQ(cget(tk, page.values.at("os"), "-text"), "Windows 11 Pro · build 22631");
    // This machine's own specs, merged as the window merges each read.
    app._got_specs(collect_static_specs(true), true);
    const EngineIdentity engine{app.node->device_name(), app.node->device_id(), app.node->server_url()};
    for (const auto& [key, value] : spec_values(app.specs, engine, true))
      EXPECT_EQ(cget(tk, page.values.at(key), "-text"), value) << key;
    // A full read that found no adapter (this machine, Wine): nothing is
    // being detected any more.
    app.specs.erase("gpu");
    page.update_specs();
    EXPECT_EQ(cget(tk, page.values.at("gpu"), "-text"), "—");
    EXPECT_EQ(cget(tk, page.values.at("id"), "-text"), "pc_my_pc");
    EXPECT_EQ(cget(tk, page.values.at("device"), "-text").rfind("Work Laptop", 0), 0u);
    EXPECT_NE(cget(tk, page.values.at("cpu"), "-text"), "—");
    EXPECT_NE(cget(tk, page.values.at("ram"), "-text"), "—");

    // A press anywhere on a tile runs its tool: the summary's toast.
    const std::size_t toasts = scene.fx.toasts.size();
    tk.call({"event", "generate", page.tiles[7].sub, "<Button-1>"});
    ASSERT_EQ(scene.fx.toasts.size(), toasts + 1);
    EXPECT_EQ(scene.fx.toasts.back().title, "Battery & specs");
    EXPECT_EQ(scene.fx.toasts.back().duration, 6);

    // Hover: the edge and fill change, moving onto a part keeps it.
    ToolsPage::Tile& tile = page.tiles[0];
    const std::string plain = tile.card.style;
    tk.call({"event", "generate", tile.card.path, "<Enter>"});
    EXPECT_TRUE(tile.hovered);
    EXPECT_NE(tile.card.style, plain);
    EXPECT_EQ(cget(tk, tile.title, "-background"), CARD_ALT);
    tk.call({"event", "generate", tile.card.path, "<Leave>", "-detail", "NotifyInferior"});
    EXPECT_TRUE(tile.hovered);
    tk.call({"event", "generate", tile.card.path, "<Leave>", "-detail", "NotifyAncestor"});
    EXPECT_FALSE(tile.hovered);
    EXPECT_EQ(tile.card.style, plain);
    EXPECT_EQ(cget(tk, tile.title, "-background"), CARD);
  });
}

TEST(ToolsPage, TilesTakeFourColumnsWideAndTwoNarrow) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk, on_tools());
    ToolsPage& page = dynamic_cast<ToolsPage&>(*scene.app.page("tools"));
    scene.app._got_specs(collect_static_specs(true), true);
    tk.call({"event", "generate", page.tiles[2].card.path, "<Enter>"});
    ASSERT_FALSE(scene.screenshot("tools_wide", 1180, 760).empty());
    EXPECT_EQ(page.layout.columns(), 4);
    EXPECT_EQ(cell(tk, page.tiles[4].card.path), "1,0");
    ASSERT_FALSE(scene.screenshot("tools_narrow", 620, 760).empty());
    EXPECT_EQ(page.layout.columns(), 2);
    EXPECT_EQ(cell(tk, page.tiles[5].card.path), "2,1");
  });
}
