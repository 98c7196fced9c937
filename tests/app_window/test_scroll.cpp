#include <gtest/gtest.h>

#include "app_window/fitting.h"
#include "app_window/scroll.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "tk/style.h"

using namespace pelbo;
using pelbo::testing::with_interp;

TEST(Scroll, ThumbGeometry) {
  // Track 200 high at 1.0: pad 6, span 188, minimum length 22.
  struct Case {
    double first, last, scale;
    int height;
    double top, bottom;
    bool shown;
  };
  const Case cases[] = {
      {0.0, 1.0, 1.0, 200, 6, 194, false},     // all visible
      {0.0, 0.5, 1.0, 200, 6, 100, true},      // long enough as it is
      {0.0, 0.01, 1.0, 200, 6, 28, true},      // at the start it grows downward
      {0.99, 1.0, 1.0, 200, 172.2012, 194, true},  // at the end it ends at the track's end
      {0.5, 0.51, 1.0, 200, 89.94, 111.94, true},  // in the middle in proportion
      {0.0, 0.01, 1.5, 200, 8.5, 41.5, true},  // pad 4.5 + 4 (halves to even), minimum 33
  };
  for (const auto& c : cases) {
    ThumbGeometry g = thumb_geometry(c.first, c.last, c.height, c.scale);
    EXPECT_NEAR(g.top, c.top, 0.01) << c.first << " " << c.last;
    EXPECT_NEAR(g.bottom, c.bottom, 0.01) << c.first << " " << c.last;
    EXPECT_EQ(g.shown, c.shown);
  }
}

namespace {

struct Fixture {
  tk::Interp& tk;
  tk::StyleKit kit{tk, 1.0};
  explicit Fixture(tk::Interp& t) : tk(t) {
    tk.call({"wm", "geometry", ".", "300x200+0+0"});
    tk.call({"update"});
  }
  void settle() {
    for (int i = 0; i < 3; ++i) tk.call({"update"});
  }
  double view_top(const std::string& canvas) { return std::stod(tk.call({"lindex", tk.call({canvas, "yview"}), 0})); }
};

}  // namespace

TEST(Scroll, AreaShowsTheBarOnlyWhenTheBodyOverflows) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    Fixture f(tk);
    ScrollArea area(f.kit, ".");
    tk.call({"pack", area.path, "-fill", "both", "-expand", 1});
    std::string block = area.body + ".block";
    tk.call({"frame", block, "-height", 150, "-width", 50});
    tk.call({"pack", block});
    f.settle();
    EXPECT_FALSE(area.scrollbar_shown());
    EXPECT_EQ(tk.call({"winfo", "ismapped", area.scrollbar.path}), "0");
    int view = std::stoi(tk.call({"winfo", "height", area.canvas}));
    // As tall as the view plus one pixel: still no bar.
    tk.call({block, "configure", "-height", view + 1});
    f.settle();
    EXPECT_FALSE(area.scrollbar_shown());
    area.scroll_pixels(40);  // nothing to scroll
    EXPECT_EQ(f.view_top(area.canvas), 0.0);
    // Past it: the bar shows and the view stays where it was.
    tk.call({block, "configure", "-height", 1000});
    f.settle();
    EXPECT_TRUE(area.scrollbar_shown());
    EXPECT_EQ(tk.call({"winfo", "ismapped", area.scrollbar.path}), "1");
    EXPECT_EQ(f.view_top(area.canvas), 0.0);
    // The wheel route finds the area from a widget inside its body.
    EXPECT_TRUE(route_wheel(tk, block, -120));  // one notch down: 48 pixels
    f.settle();
    EXPECT_NEAR(f.view_top(area.canvas) * 1000, 48, 1);
    EXPECT_FALSE(route_wheel(tk, ".", -120));
    // Shrinking below the view removes the bar and returns to the top.
    tk.call({block, "configure", "-height", 20});
    f.settle();
    EXPECT_FALSE(area.scrollbar_shown());
    EXPECT_EQ(f.view_top(area.canvas), 0.0);
  });
}

TEST(Scroll, FillHeightStretchesWeightedRows) {
  PELBO_REQUIRE_DISPLAY();
  for (bool fill : {false, true}) {
    with_interp([fill](tk::Interp& tk) {
      Fixture f(tk);
      ScrollArea area(f.kit, ".", BG, fill);
      tk.call({"pack", area.path, "-fill", "both", "-expand", 1});
      std::string block = area.body + ".block";
      tk.call({"frame", block, "-height", 30, "-width", 50});
      tk.call({"grid", block, "-row", 0, "-column", 0, "-sticky", "nsew"});
      tk.call({"grid", "rowconfigure", area.body, 0, "-weight", 1});
      f.settle();
      int view = std::stoi(tk.call({"winfo", "height", area.canvas}));
      int body = std::stoi(tk.call({"winfo", "height", area.body}));
      if (fill) EXPECT_EQ(body, view);
      else EXPECT_EQ(body, 30);
      EXPECT_FALSE(area.scrollbar_shown());
    });
  }
}

TEST(Scroll, ThinScrollbarPointerInput) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    Fixture f(tk);
    std::vector<std::vector<std::string>> calls;
    std::string recorder = tk.command([&](const std::vector<std::string>& a) { calls.push_back(a); });
    ThinScrollbar bar(f.kit, ".", {recorder}, BG);
    tk.call({"pack", bar.path, "-side", "right", "-fill", "y"});
    f.settle();
    tk.call({bar.set_command(), "0.4", "0.5"});  // as a scrolled widget calls it: text fractions
    EXPECT_EQ(bar.first(), 0.4);
    ThumbGeometry g = bar.geometry();
    ASSERT_TRUE(g.shown);
    auto press = [&](double y) {
      tk.call({"event", "generate", bar.path, "<ButtonPress-1>", "-x", 6, "-y", static_cast<int>(y)});
    };
    auto release = [&] { tk.call({"event", "generate", bar.path, "<ButtonRelease-1>", "-x", 6, "-y", 0}); };
    // 10 pixels above the thumb: a page up; below it: a page down.
    press(g.top - 10);
    release();
    press(g.bottom + 10);
    release();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"scroll", "-1", "pages"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"scroll", "1", "pages"}));
    // 3 pixels above it: a drag.
    tk.call({"event", "generate", bar.path, "<Enter>", "-x", 6, "-y", 5});
    EXPECT_EQ(bar.thumb_color(), DIM);
    press(g.top - 3);
    EXPECT_TRUE(bar.dragging());
    tk.call({"event", "generate", bar.path, "<B1-Motion>", "-x", 6, "-y", static_cast<int>(g.top - 3 + g.span / 10)});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2][0], "moveto");
    EXPECT_NEAR(std::stod(calls[2][1]), 0.5, 0.01);
    // Leaving during the drag keeps the highlight until the release.
    tk.call({"event", "generate", bar.path, "<Leave>", "-x", 30, "-y", 5});
    EXPECT_EQ(bar.thumb_color(), DIM);
    release();
    EXPECT_FALSE(bar.dragging());
    EXPECT_EQ(bar.thumb_color(), BORDER_HI);
    // Everything visible hides the thumb.
    bar.set(0, 1);
    EXPECT_FALSE(bar.geometry().shown);
  });
}

TEST(Scroll, ContentThatWrapsTallerUnderTheBarSettles) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    Fixture f(tk);
    ScrollArea area(f.kit, ".");
    tk.call({"pack", area.path, "-fill", "both", "-expand", 1});
    // One line of two blocks at the full width, two lines once the bar takes
    // its part; the view is taller than one line and shorter than two.
    const std::string row = area.body + ".row";
    tk.call({"frame", row});
    tk.call({"pack", row, "-side", "top", "-fill", "x"});
    FlowRow flow(tk, row, 0, 0);
    for (const char* name : {".a", ".b"}) {
      tk.call({"frame", row + name, "-width", 146, "-height", 150});
      flow.add(row + name);
    }
    tk.call({"wm", "geometry", ".", "296x250"});
    f.settle();
    const int view = std::stoi(tk.call({"winfo", "height", area.canvas}));
    const int content = std::stoi(tk.call({"winfo", "reqheight", row}));
    // Either face is fine as long as it holds: the bar shows exactly when
    // the body is taller than the view.
    EXPECT_EQ(area.scrollbar_shown(), content > view + 1) << content << " in " << view;
    const bool shown = area.scrollbar_shown();
    f.settle();
    EXPECT_EQ(area.scrollbar_shown(), shown);
  });
}
