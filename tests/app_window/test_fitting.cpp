#include <gtest/gtest.h>

#include "app_window/fitting.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::with_interp;

namespace {

struct Where {
  int x, y, width;
};

std::vector<Where> places(const FlowLayout& l) {
  std::vector<Where> out;
  for (const FlowPlace& p : l.places) out.push_back({p.x, p.y, p.width});
  return out;
}

bool operator==(const Where& a, const Where& b) { return a.x == b.x && a.y == b.y && a.width == b.width; }
std::ostream& operator<<(std::ostream& o, const Where& w) {
  return o << "(" << w.x << "," << w.y << " w" << w.width << ")";
}

FlowItem left(int w, int h = 10) { return {w, h, false}; }
FlowItem right(int w, int h = 10) { return {w, h, true}; }

}  // namespace

TEST(Fitting, FlowLinesKeepOneLineWhileItFitsAndCarryOnWhenNot) {
  struct Case {
    const char* what;
    std::vector<FlowItem> items;
    int width;
    std::vector<Where> want;
    int height;
  };
  // Gaps of 5 across and 4 down.
  const Case cases[] = {
      {"all on one line, the right group at the right end",
       {left(30), left(40), right(20)}, 200, {{0, 0, 30}, {35, 0, 40}, {180, 0, 20}}, 10},
      {"the right group on a line of its own, at the right end",
       {left(100), left(60), right(50)}, 200, {{0, 0, 100}, {105, 0, 60}, {150, 14, 50}}, 24},
      {"left items carry on to a second line", {left(80), left(80), left(80)}, 200,
       {{0, 0, 80}, {85, 0, 80}, {0, 14, 80}}, 24},
      {"an item wider than the line gets the line", {left(300)}, 200, {{0, 0, 200}}, 10},
      {"a right group wider than a line carries on, each line at the right end", {right(120), right(120)}, 200,
       {{80, 0, 120}, {80, 14, 120}}, 24},
      {"before the frame has a width: one line", {left(300), right(300)}, 1, {{0, 0, 300}, {305, 0, 300}}, 10},
      {"items sit centred in their line's height", {left(20, 10), right(20, 20)}, 200, {{0, 5, 20}, {180, 0, 20}}, 20},
  };
  for (const Case& c : cases) {
    const FlowLayout l = flow_lines(c.items, c.width, 5, 4);
    EXPECT_EQ(places(l), c.want) << c.what;
    EXPECT_EQ(l.height, c.height) << c.what;
  }
}

TEST(Fitting, FlowCellsShareTheWidthWhileEveryItemFitsItsCell) {
  const std::vector<FlowItem> items = {left(100), left(90), left(60), left(50)};
  // Cells of (220 - 8) / 2 = 106: two a line.
  EXPECT_EQ(places(flow_cells(items, 220, 2, 8, 4, false)),
            (std::vector<Where>{{0, 0, 100}, {114, 0, 90}, {0, 14, 60}, {114, 14, 50}}));
  EXPECT_EQ(places(flow_cells(items, 220, 2, 8, 4, true)),
            (std::vector<Where>{{0, 0, 106}, {114, 0, 106}, {0, 14, 106}, {114, 14, 106}}));
  // Cells of 96 are too narrow for the first: one a line, each the whole width.
  const FlowLayout one = flow_cells(items, 200, 2, 8, 4, true);
  EXPECT_EQ(places(one), (std::vector<Where>{{0, 0, 200}, {0, 14, 200}, {0, 28, 200}, {0, 42, 200}}));
  EXPECT_EQ(one.height, 52);
}

TEST(Fitting, ARowOfButtonsFollowsItsWidthAndItsTexts) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({"wm", "geometry", ".", "400x200+0+0"});
    tk.call({"frame", ".row", "-background", "#000000"});
    tk.call({"pack", ".row", "-side", "top", "-fill", "x"});
    FlowRow row(tk, ".row", 6, 4);
    for (const char* name : {".row.a", ".row.b", ".row.c"}) {
      tk.call({"label", name, "-text", std::string("button ") + name, "-width", 0});
      row.add(name, std::string(name) == ".row.c");
    }
    auto settle = [&] {
      for (int i = 0; i < 5; ++i) tk.call({"update"});
    };
    auto y = [&](const char* w) { return std::stoi(tk.call({"winfo", "y", w})); };
    auto x_end = [&](const char* w) {
      return std::stoi(tk.call({"winfo", "x", w})) + std::stoi(tk.call({"winfo", "width", w}));
    };
    settle();
    EXPECT_EQ(y(".row.a"), y(".row.c"));  // one line
    EXPECT_EQ(x_end(".row.c"), 400);
    const int one_line = std::stoi(tk.call({"winfo", "reqheight", ".row"}));

    // A longer text no longer leaves room for the right-hand one.
    tk.call({".row.b", "configure", "-text", std::string(40, 'x')});
    settle();
    EXPECT_GT(y(".row.c"), y(".row.a"));
    EXPECT_EQ(x_end(".row.c"), 400);
    EXPECT_GT(std::stoi(tk.call({"winfo", "reqheight", ".row"})), one_line);
    // A wider window brings it back.
    tk.call({"wm", "geometry", ".", "900x200"});
    settle();
    EXPECT_EQ(y(".row.a"), y(".row.c"));
    EXPECT_EQ(std::stoi(tk.call({"winfo", "reqheight", ".row"})), one_line);
  });
}

TEST(Fitting, AWrappedLabelFollowsItsWidthAndAFittedOneShortens) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({"wm", "geometry", ".", "300x300+0+0"});
    const std::string text = "a sentence long enough to need more than one line at three hundred pixels wide";
    tk.call({"label", ".wrap", "-text", text, "-justify", "left", "-anchor", "w"});
    tk.call({"pack", ".wrap", "-side", "top", "-fill", "x"});
    wrap_to_width(tk, ".wrap", 640);
    tk.call({"label", ".fit", "-text", text, "-font", "TkDefaultFont", "-anchor", "w"});
    tk.call({"pack", ".fit", "-side", "top", "-fill", "x"});
    FitLabel fit(tk, ".fit", "TkDefaultFont");
    for (int i = 0; i < 5; ++i) tk.call({"update"});
    EXPECT_LT(std::stoi(tk.call({".wrap", "cget", "-wraplength"})), 300);
    EXPECT_LE(std::stoi(tk.call({"winfo", "reqwidth", ".wrap"})), 300);
    const std::string shown = tk.call({".fit", "cget", "-text"});
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_GT(fit.natural(), 300);

    tk.call({"wm", "geometry", ".", "1200x300"});
    for (int i = 0; i < 5; ++i) tk.call({"update"});
    EXPECT_EQ(tk.call({".wrap", "cget", "-wraplength"}), "640");  // never beyond its own limit
    EXPECT_EQ(tk.call({".fit", "cget", "-text"}), text);
    fit.set("short");
    EXPECT_EQ(tk.call({".fit", "cget", "-text"}), "short");
  });
}

TEST(Fitting, AShortenedNameInARowKeepsToTheRightEndAsItsTextChanges) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({"wm", "geometry", ".", "300x100+0+0"});
    tk.call({"frame", ".row"});
    tk.call({"pack", ".row", "-side", "top", "-fill", "x"});
    tk.call({"label", ".row.caption", "-text", "Wi-Fi", "-font", "TkDefaultFont"});
    tk.call({"label", ".row.name", "-text", "—", "-font", "TkDefaultFont", "-padx", 0, "-borderwidth", 0});
    FitLabel name(tk, ".row.name", "TkDefaultFont");
    FlowRow row(tk, ".row", 8, 2);
    row.add(".row.caption");
    row.add(".row.name", true, [name] { return name.natural(); });
    auto settle = [&] {
      for (int i = 0; i < 5; ++i) tk.call({"update"});
    };
    auto right_end = [&] {
      return std::stoi(tk.call({"winfo", "x", ".row.name"})) + std::stoi(tk.call({"winfo", "width", ".row.name"}));
    };
    name.set(std::string(80, 'n'));  // wider than the row: on a line of its own, shortened
    settle();
    const std::string shown = tk.call({".row.name", "cget", "-text"});
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_GT(std::stoi(tk.call({"winfo", "y", ".row.name"})), 0);
    EXPECT_EQ(right_end(), 300);
    name.set("Home");  // back beside its caption, whole, at the right end
    settle();
    EXPECT_EQ(tk.call({".row.name", "cget", "-text"}), "Home");
    const int caption_bottom = std::stoi(tk.call({"winfo", "height", ".row.caption"}));
    EXPECT_LT(std::stoi(tk.call({"winfo", "y", ".row.name"})), caption_bottom);
    EXPECT_EQ(right_end(), 300);
    EXPECT_EQ(tk.call({"winfo", "width", ".row.name"}), tk.call({"font", "measure", "TkDefaultFont", "Home"}));
  });
}
