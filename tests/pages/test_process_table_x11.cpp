#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_window/app.h"
#include "app_window/pages/process_table.h"
#include "support/app_fixture.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "tk/palette.h"

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::with_interp;

namespace {

Json rows_of(int count, const std::string& prefix = "app") {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i)
    rows.push_back({{"pid", 100 + i}, {"name", prefix + std::to_string(i)}, {"cpu", 1.5}, {"mem_mb", 64}});
  return rows;
}

// A table alone in the window, `width` x `height` device pixels.
struct TableRig {
  TableRig(tk::Interp& tk, int width, int height) : tk(tk), fx(tk, options()) {
    // A window of its own, so that the table gets exactly the size asked for
    // (the main window keeps room for its header and sidebar).
    frame = ".t";
    tk.call({"toplevel", frame, "-background", CARD});
    table = std::make_unique<ProcessTable>(frame, *fx.app, [this](const Json& row) { ended.push_back(row); });
    tk.call({"grid", table->header, "-row", 0, "-column", 0, "-sticky", "ew"});
    tk.call({"grid", table->canvas, "-row", 1, "-column", 0, "-sticky", "nsew"});
    tk.call({"grid", table->scrollbar.path, "-row", 1, "-column", 1, "-sticky", "ns"});
    tk.call({"grid", "remove", table->scrollbar.path});
    tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
    tk.call({"grid", "rowconfigure", frame, 1, "-weight", 1});
    resize(width, height);
  }
  static AppFixtureOptions options() {
    AppFixtureOptions o;
    o.engine = false;
    return o;
  }
  void resize(int width, int height) {
    tk.call({"wm", "minsize", frame, 1, 1});
    tk.call({"wm", "geometry", frame, std::to_string(width) + "x" + std::to_string(height)});
    fx.update_until([&] { return std::stoi(tk.call({"winfo", "width", table->canvas})) == width; }, 5);
    tk.call({"update"});
  }
  std::string item(int row, const char* key) { return table->slots().at(row).items.at(key); }
  std::string itemcget(int row, const char* key, const char* option) {
    return tk.call({table->canvas, "itemcget", item(row, key), option});
  }
  int row_y(int row) const { return row * table->metrics().row_h + table->metrics().row_h / 2; }

  tk::Interp& tk;
  AppFixture fx;
  std::string frame;
  std::unique_ptr<ProcessTable> table;
  std::vector<Json> ended;
};

}  // namespace

TEST(ProcessTableView, SlotsAreReusedAndOnlyChangesAreWritten) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    TableRig rig(tk, 700, 400);
    ProcessTable& t = *rig.table;
    EXPECT_EQ(tk.call({t.canvas, "itemcget", t.empty_item(), "-text"}), "Loading processes…");
    t.set_rows(rows_of(40));
    ASSERT_EQ(t.slots().size(), 40u);
    const std::string first_name = rig.item(0, "name");
    EXPECT_TRUE(t.scrollbar_shown());
    EXPECT_EQ(tk.call({t.canvas, "itemcget", t.empty_item(), "-state"}), "hidden");

    // The same rows again write nothing.
    const long long writes = t.writes();
    t.set_rows(rows_of(40));
    EXPECT_EQ(t.writes(), writes);

    // Ten rows: the other thirty hide, nothing is destroyed; the view fits.
    t.scroll_pixels(50);
    t.set_rows(rows_of(10, "other"));
    EXPECT_EQ(t.slots().size(), 40u);
    EXPECT_TRUE(t.slots()[9].shown);
    EXPECT_FALSE(t.slots()[10].shown);
    EXPECT_EQ(rig.itemcget(25, "name", "-state"), "hidden");
    EXPECT_FALSE(t.scrollbar_shown());
    EXPECT_EQ(tk.call({t.canvas, "canvasy", 0}), "0.0");
    // The wheel does nothing while the scrollbar is hidden.
    t.scroll_pixels(40);
    EXPECT_EQ(tk.call({t.canvas, "canvasy", 0}), "0.0");
    EXPECT_EQ(rig.item(0, "name"), first_name);
    EXPECT_EQ(rig.itemcget(0, "name", "-text"), "other0");

    // Forty again show with their values; one row more than fits shows the bar.
    t.set_rows(rows_of(40, "back"));
    EXPECT_TRUE(t.slots()[39].shown);
    EXPECT_EQ(rig.itemcget(39, "name", "-text"), "back39");
    const int fit = std::stoi(tk.call({"winfo", "height", t.canvas})) / t.metrics().row_h;
    t.set_rows(rows_of(fit));
    EXPECT_FALSE(t.scrollbar_shown());
    t.set_rows(rows_of(fit + 1));
    EXPECT_TRUE(t.scrollbar_shown());

    // Cells: colours by CPU, "?" for no name, memory in GB.
    t.set_rows(Json::array({{{"pid", 1}, {"cpu", 50.0}, {"mem_mb", 1536}},
                            {{"pid", 2}, {"name", "b"}, {"cpu", 20.0}},
                            {{"pid", 3}, {"name", "c"}, {"cpu", 19.9}}}));
    EXPECT_EQ(rig.itemcget(0, "name", "-text"), "?");
    EXPECT_EQ(rig.itemcget(0, "mem", "-text"), "1.5 GB");
    EXPECT_EQ(rig.itemcget(0, "cpu", "-fill"), RED);
    EXPECT_EQ(rig.itemcget(1, "cpu", "-fill"), AMBER);
    EXPECT_EQ(rig.itemcget(1, "mem", "-text"), "—");
    EXPECT_EQ(rig.itemcget(2, "cpu", "-fill"), TEXT);
    EXPECT_EQ(rig.itemcget(2, "cpu", "-text"), "19.9%");
    t.set_rows(Json::array(), "Nothing here.");
    EXPECT_EQ(tk.call({t.canvas, "itemcget", t.empty_item(), "-text"}), "Nothing here.");
    EXPECT_EQ(tk.call({t.canvas, "itemcget", t.empty_item(), "-state"}), "normal");
  });
}

TEST(ProcessTableView, LongNamesFitTheirColumnAndRefitOnResize) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    TableRig rig(tk, 500, 300);
    ProcessTable& t = *rig.table;
    const std::string long_name(120, 'w');
    t.set_rows(Json::array({{{"pid", 9}, {"name", long_name}, {"cpu", 1}, {"mem_mb", 1}}}));
    const std::string narrow = rig.itemcget(0, "name", "-text");
    ASSERT_NE(narrow, long_name);
    EXPECT_EQ(narrow.substr(narrow.size() - 3), "…");
    const int name_w = t.columns()->name_w;
    const std::string box = tk.call({t.canvas, "bbox", rig.item(0, "name")});
    EXPECT_LE(std::stoi(tk.call({"lindex", box, 2})) - std::stoi(tk.call({"lindex", box, 0})), name_w + 2);
    // Wider: the columns move and the name is fitted again, longer.
    const int pid_x = t.columns()->pid;
    rig.resize(900, 300);
    EXPECT_GT(t.columns()->pid, pid_x);
    EXPECT_EQ(tk.call({t.canvas, "coords", rig.item(0, "pid")}).rfind(std::to_string(t.columns()->pid), 0), 0u);
    EXPECT_GT(rig.itemcget(0, "name", "-text").size(), narrow.size());
    EXPECT_EQ(t.cached_names(), 1u);
  });
}

TEST(ProcessTableView, HoverAndClickOnlyOnThePill) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    TableRig rig(tk, 700, 400);
    ProcessTable& t = *rig.table;
    t.set_rows(rows_of(3));
    const int pill_x = t.columns()->pill_center;
    const std::string normal = rig.itemcget(1, "pill", "-image");

    // The row elsewhere: tinted, no hand, and a click does nothing.
    tk.call({"event", "generate", t.canvas, "<Motion>", "-x", 40, "-y", rig.row_y(1)});
    EXPECT_EQ(t.hover(), (ProcessHit{1, false}));
    EXPECT_EQ(rig.itemcget(1, "bg", "-fill"), CARD_ALT);
    EXPECT_EQ(rig.itemcget(1, "pill", "-image"), normal);
    EXPECT_EQ(tk.call({t.canvas, "cget", "-cursor"}), "");
    tk.call({"event", "generate", t.canvas, "<Button-1>", "-x", 40, "-y", rig.row_y(1)});
    EXPECT_TRUE(rig.ended.empty());

    // On the pill: the hover pill and the hand; a click ends that row once.
    tk.call({"event", "generate", t.canvas, "<Motion>", "-x", pill_x, "-y", rig.row_y(1)});
    EXPECT_EQ(t.hover(), (ProcessHit{1, true}));
    EXPECT_NE(rig.itemcget(1, "pill", "-image"), normal);
    EXPECT_EQ(tk.call({t.canvas, "cget", "-cursor"}), "hand2");
    tk.call({"event", "generate", t.canvas, "<Button-1>", "-x", pill_x, "-y", rig.row_y(1)});
    ASSERT_EQ(rig.ended.size(), 1u);
    EXPECT_EQ(rig.ended[0]["pid"], 101);

    // Another row takes the hover from the first; leaving restores both.
    tk.call({"event", "generate", t.canvas, "<Motion>", "-x", pill_x, "-y", rig.row_y(2)});
    EXPECT_EQ(rig.itemcget(1, "bg", "-fill"), CARD);
    EXPECT_EQ(rig.itemcget(1, "pill", "-image"), normal);
    tk.call({"event", "generate", t.canvas, "<Leave>"});
    EXPECT_EQ(t.hover(), (ProcessHit{-1, false}));
    EXPECT_EQ(rig.itemcget(2, "bg", "-fill"), CARD);
    EXPECT_EQ(rig.itemcget(2, "pill", "-image"), normal);
    EXPECT_EQ(tk.call({t.canvas, "cget", "-cursor"}), "");

    // The hovered row going away clears the hover.
    tk.call({"event", "generate", t.canvas, "<Motion>", "-x", pill_x, "-y", rig.row_y(2)});
    t.set_rows(rows_of(1));
    EXPECT_EQ(t.hover(), (ProcessHit{-1, false}));
    EXPECT_EQ(tk.call({t.canvas, "cget", "-cursor"}), "");
  });
}
