// The terminal view in a real Tk window: frames batch the output, the
// scrollback keeps its cap, the view follows only from the end, a disabled
// view sends nothing, the size fits the widget, and the style tags outlive a
// reset. Its timers run on a fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/manual_ui_timer.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "term_view.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

struct ViewRig {
  tk::Interp& tk;
  testing::FakeClock clock;
  testing::ManualUiTimer timers{clock};
  std::vector<std::string> input, copied;
  std::vector<std::pair<int, int>> sizes;
  std::string top = ".t";
  std::unique_ptr<TerminalView> view;

  // `settle`: let the first layout's fit run before the test goes on.
  explicit ViewRig(tk::Interp& t, bool settle = true) : tk(t) {
    tk.call({"toplevel", top});
    tk.call({"wm", "maxsize", top, 20000, 4000});
    tk.call({"wm", "geometry", top, "700x420+0+0"});
    TerminalViewOptions o;
    o.family = "DejaVu Sans Mono";
    o.size = -13;
    o.on_input = [this](const std::string& s) { input.push_back(s); };
    o.on_resize = [this](int c, int r) { sizes.emplace_back(c, r); };
    o.on_copied = [this](const std::string& s) { copied.push_back(s); };
    o.timer = &timers;
    view = std::make_unique<TerminalView>(tk, top, o);
    tk.call({"pack", view->path, "-fill", "both", "-expand", 1});
    tk.call({"update"});
    if (settle) timers.advance(1.0);
  }
  ~ViewRig() {
    view.reset();
    tk.call({"destroy", top});
  }
  void frame() {
    timers.advance(FRAME_MS / 1000.0 + 0.001);
    tk.call({"update", "idletasks"});
  }
  std::string line(int n) { return tk.call({view->text, "get", std::to_string(n) + ".0", std::to_string(n) + ".end"}); }
  int lines() { return std::stoi(tk.call({view->text, "index", "end - 1 chars"})); }
  void key(const std::string& keysym, int state = 0) {
    tk.call({"focus", "-force", view->text});
    tk.call({"update"});
    tk.call({"event", "generate", view->text, "<KeyPress>", "-keysym", keysym, "-state", state});
    tk.call({"update"});
  }
  double view_top() { return std::stod(tk.call({"lindex", tk.call({view->text, "yview"}), 0})); }
  double view_bottom() { return std::stod(tk.call({"lindex", tk.call({view->text, "yview"}), 1})); }
};

TEST(TerminalViewWindow, FramesBatchOutputAndScrollbackKeepsItsCap) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk, false);
    // A fresh view: 24 empty lines, no scrollback; then it fits its window.
    EXPECT_EQ(rig.lines(), 24);
    rig.timers.advance(1.0);
    const auto [cols, rows] = rig.view->size();
    ASSERT_EQ(rig.sizes.size(), 1u);
    EXPECT_EQ(rig.lines(), rows);

    const long long frames = rig.view->frames();
    for (int i = 0; i < 100; ++i) rig.view->feed(".");
    EXPECT_EQ(rig.view->parses(), 0);
    EXPECT_TRUE(rig.view->frame_pending());
    rig.frame();
    EXPECT_EQ(rig.view->parses(), 1);
    EXPECT_EQ(rig.view->frames(), frames + 1);
    EXPECT_EQ(rig.line(1), std::string(static_cast<size_t>(cols), '.'));
    EXPECT_EQ(rig.line(2), std::string(static_cast<size_t>(100 - cols), '.') + " ");  // and the cursor's cell

    // 6000 lines scrolled off the top leave the newest 5000.
    rig.view->reset();
    std::string out;
    const int total = 6000 + rows - 1;
    for (int i = 0; i < total; ++i) out += "line " + std::to_string(i) + "\r\n";
    rig.view->feed(out);
    rig.frame();
    EXPECT_EQ(rig.view->scrollback(), SCROLLBACK_MAX);
    EXPECT_EQ(rig.lines(), SCROLLBACK_MAX + rows);
    EXPECT_EQ(rig.line(1), "line 1000");
    EXPECT_EQ(rig.line(SCROLLBACK_MAX), "line 5999");
    EXPECT_EQ(rig.line(SCROLLBACK_MAX + 1), "line 6000");
    tk.call({"update"});
    EXPECT_GE(rig.view_bottom(), 0.995);

    // Scrolled up into the scrollback it stays; near the end it follows.
    tk.call({rig.view->text, "yview", "moveto", 0.5});
    tk.call({"update"});
    const double top = rig.view_top();
    rig.view->feed("more\r\nmore\r\n");
    rig.frame();
    tk.call({"update"});
    EXPECT_NEAR(rig.view_top(), top, 0.001);
    EXPECT_LT(rig.view_bottom(), 0.9);
    tk.call({rig.view->text, "yview", "moveto", 1.0});
    tk.call({rig.view->text, "yview", "scroll", -1, "units"});
    tk.call({"update"});
    EXPECT_GE(rig.view_bottom(), 0.995);
    EXPECT_LT(rig.view_bottom(), 1.0);
    rig.view->feed("again\r\n");
    rig.frame();
    tk.call({"update"});
    EXPECT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    EXPECT_EQ(rig.lines(), SCROLLBACK_MAX + rows);
    EXPECT_EQ(rig.line(SCROLLBACK_MAX + rows - 1), "again");

    // Clear empties both and sends a form feed, enabled or not.
    rig.view->enabled = false;
    rig.view->clear();
    EXPECT_EQ(rig.view->scrollback(), 0);
    EXPECT_EQ(rig.lines(), rows);
    EXPECT_EQ(rig.line(1), " ");  // the cursor's cell
    EXPECT_EQ(rig.input, (std::vector<std::string>{"\x0c"}));

    rig.view->notice("Session ended");
    rig.frame();
    EXPECT_EQ(rig.line(2), "[Session ended]");
    EXPECT_EQ(rig.line(3), " ");
  });
}

// "1" to "n", one a line, and a prompt.
std::string numbered(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\r\n";
  return out + "$ ";
}

TEST(TerminalViewWindow, AShrinkAndAGrowKeepEveryLineAndTheViewFollowing) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    rig.view->resize_to(80, 24);
    rig.view->feed(numbered(40));
    rig.frame();
    ASSERT_EQ(rig.view->scrollback(), 17);
    // The widget holds the scrollback and the screen's rows, no line more or less.
    auto check = [&](int rows, int scrollback) {
      SCOPED_TRACE(std::to_string(rows) + " rows");
      EXPECT_EQ(rig.view->scrollback(), scrollback);
      EXPECT_EQ(rig.lines(), scrollback + rows);
      for (int n = 1; n <= 40; ++n) EXPECT_EQ(rig.line(n), std::to_string(n));
      EXPECT_EQ(rig.line(41), "$  ");  // the prompt and the cursor's cell, on the last row
      EXPECT_EQ(rig.line(scrollback + 1), std::to_string(scrollback + 1));
      tk.call({"update"});
      EXPECT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    };
    check(24, 17);
    rig.view->resize_to(80, 18);
    check(18, 23);
    rig.view->resize_to(80, 24);
    check(24, 17);
    // New output is followed, and lands on the last rows.
    rig.view->feed("\r\nmore\r\nmore again\r\n$ ");
    rig.frame();
    tk.call({"update"});
    EXPECT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    EXPECT_EQ(rig.lines(), rig.view->scrollback() + 24);
    EXPECT_EQ(rig.line(rig.lines() - 1), "more again");
    // A grow pulls older lines down and keeps the count right too.
    rig.view->resize_to(80, 30);
    EXPECT_EQ(rig.lines(), rig.view->scrollback() + 30);
    EXPECT_EQ(rig.line(1), "1");
    EXPECT_EQ(rig.line(rig.lines()), "$  ");
  });
}

TEST(TerminalViewWindow, AShorterWindowStillFollowsTheOutput) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    // Few enough lines that ten fewer rows take the end well out of sight.
    rig.view->feed(numbered(200));
    rig.frame();
    tk.call({"update"});
    ASSERT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    const int rows = rig.view->size().second;
    tk.call({"wm", "geometry", rig.top, "700x260"});
    tk.call({"update"});
    rig.timers.advance(FIT_MS / 1000.0 + 0.001);
    tk.call({"update"});
    ASSERT_LT(rig.view->size().second, rows);
    EXPECT_EQ(rig.lines(), rig.view->scrollback() + rig.view->size().second);
    EXPECT_EQ(rig.line(rig.lines()), "$  ");
    EXPECT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    rig.view->feed("\r\nlater\r\n$ ");
    rig.frame();
    tk.call({"update"});
    EXPECT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    EXPECT_EQ(rig.line(rig.lines() - 1), "later");
    // Scrolled up by the user, a shorter window leaves the view where it is.
    tk.call({rig.view->text, "yview", "moveto", 0.3});
    tk.call({"update"});
    const double top = rig.view_top();
    tk.call({"wm", "geometry", rig.top, "700x220"});
    tk.call({"update"});
    rig.timers.advance(FIT_MS / 1000.0 + 0.001);
    tk.call({"update"});
    EXPECT_LT(rig.view_bottom(), 0.9);
    EXPECT_NEAR(rig.view_top(), top, 0.01);
  });
}

// At heights that leave part of a line over, the view at the end of the
// output shows exactly the terminal's rows: the first live row whole at the
// top margin, no sliver of the scrollback above it, the spare pixels below.
TEST(TerminalViewWindow, FollowingTheOutputTheFirstLiveRowIsWholeAtTheTop) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    const std::string& t = rig.view->text;
    const int line = std::stoi(tk.call({"font", "metrics", tk.call({t, "cget", "-font"}), "-linespace"}));
    ASSERT_GE(line, 3);
    rig.view->feed(numbered(200));
    rig.frame();
    auto check = [&](const std::string& when) {
      SCOPED_TRACE(when);
      tk.call({"update"});
      const int first = rig.view->scrollback() + 1;
      EXPECT_EQ(tk.call({t, "index", "@0,0"}), std::to_string(first) + ".0");
      EXPECT_EQ(tk.call({"lindex", tk.call({t, "bbox", std::to_string(first) + ".0"}), 1}), "6");
      EXPECT_EQ(rig.lines(), rig.view->scrollback() + rig.view->size().second);
      EXPECT_DOUBLE_EQ(rig.view_bottom(), 1.0);
    };
    // 20, 18 and 22 rows, each with a different part of a line over (the
    // frame's height less the two 6-pixel margins), the last one with the
    // same rows as before.
    const std::pair<int, int> heights[] = {{20, 1}, {18, line / 2}, {22, line - 1}, {22, 2}};
    for (const auto& [rows, spare] : heights) {
      const std::string label = std::to_string(rows) + " rows and " + std::to_string(spare) + " px";
      tk.call({"wm", "geometry", rig.top, "700x" + std::to_string(12 + rows * line + spare)});
      tk.call({"update"});
      rig.timers.advance(FIT_MS / 1000.0 + 0.001);
      ASSERT_EQ(rig.view->size().second, rows) << label;
      check("after the resize to " + label);
      // The bottom pad's own change of the text widget's height fits nothing again.
      const long long fits = rig.view->fits();
      rig.timers.advance(1.0);
      tk.call({"update"});
      EXPECT_EQ(rig.view->fits(), fits) << label;
      rig.view->feed("\r\nmore\r\n$ ");
      rig.frame();
      check("after output at " + label);
      EXPECT_EQ(rig.line(rig.lines() - 1), "more");
    }
  });
}

TEST(TerminalViewWindow, AReverseScreenSwapsTheDefaultColours) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    const TerminalViewOptions o;
    rig.view->feed("\x1b[31mred\x1b[0m \x1b[7mrev\x1b[0m");
    rig.frame();
    auto look = [&](const std::string& what, const std::string& option) { return tk.call({what, "cget", option}); };
    EXPECT_EQ(look(rig.view->text, "-background"), o.bg);
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s1", "-foreground"}), o.bg);  // reverse: default colours swapped
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s1", "-background"}), o.fg);
    rig.view->feed("\x1b[?5h");
    rig.frame();
    EXPECT_EQ(look(rig.view->text, "-background"), o.fg);
    EXPECT_EQ(look(rig.view->path, "-background"), o.fg);  // under the bottom pad
    EXPECT_EQ(look(rig.view->text, "-foreground"), o.bg);
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s0", "-foreground"}), "#F87171");
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s1", "-foreground"}), o.fg);
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s1", "-background"}), o.bg);
    rig.view->feed("\x1b[?5l");
    rig.frame();
    EXPECT_EQ(look(rig.view->text, "-background"), o.bg);
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s1", "-foreground"}), o.bg);
  });
}

TEST(TerminalViewWindow, KeysCursorAndCopyFollowTheEnabledSwitch) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    rig.view->feed("$ ");
    rig.frame();
    EXPECT_EQ(tk.call({rig.view->text, "tag", "ranges", "cursor"}), "1.2 1.3");

    rig.key("a");
    rig.key("Up");
    rig.key("c", 0x4);  // Ctrl+C with nothing selected reaches the shell
    EXPECT_EQ(rig.input, (std::vector<std::string>{"a", "\x1b[A", "\x03"}));
    rig.input.clear();
    rig.view->feed("\x1b[6n");
    rig.frame();
    EXPECT_EQ(rig.input, (std::vector<std::string>{"\x1b[1;3R"}));
    rig.input.clear();

    // Shift+Prior scrolls and sends nothing.
    rig.key("Prior", 0x1);
    EXPECT_TRUE(rig.input.empty());

    // A paste goes as typed text, line breaks as carriage returns.
    tk.call({"clipboard", "clear"});
    tk.call({"clipboard", "append", "--", "ls\n\x1b[201~pwd"});
    rig.key("V", 0x5);
    EXPECT_EQ(rig.input, (std::vector<std::string>{"ls\r[201~pwd"}));
    rig.input.clear();

    // Not enabled: no keys, no cursor, no answers; copying still works.
    rig.view->enabled = false;
    rig.key("a");
    rig.key("Insert", 0x1);
    rig.view->feed("ab\x1b[6n");
    rig.frame();
    EXPECT_TRUE(rig.input.empty());
    EXPECT_EQ(tk.call({rig.view->text, "tag", "ranges", "cursor"}), "");
    tk.call({rig.view->text, "tag", "add", "sel", "1.0", "1.4"});
    rig.key("c", 0x4);
    EXPECT_EQ(rig.copied, (std::vector<std::string>{"$ ab"}));
    EXPECT_EQ(rig.view->selection(), "");
    EXPECT_TRUE(rig.input.empty());
    EXPECT_FALSE(rig.view->copy_selection());
    rig.view->select_all();
    rig.key("C", 0x5);
    ASSERT_EQ(rig.copied.size(), 2u);
    EXPECT_EQ(rig.copied[1].substr(0, 4), "$ ab");
    EXPECT_EQ(rig.copied[1].back(), '\n');
  });
}

TEST(TerminalViewWindow, TheCursorStandsAfterWideCharactersWhereTheyAreDrawn) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    // Two wide characters take four cells but two text characters; a
    // character above U+FFFF counts as two in the toolkit.
    rig.view->feed("\xe6\x97\xa5\xe6\x9c\xac" "x\r\n\xf0\x9f\x98\x80" "a");
    rig.frame();
    EXPECT_EQ(rig.view->emulator().cursor().x, 3);
    EXPECT_EQ(tk.call({rig.view->text, "get", "2.0", "2.end"}), "\xf0\x9f\x98\x80" "a ");
    const std::string ranges = tk.call({rig.view->text, "tag", "ranges", "cursor"});
    EXPECT_EQ(tk.call({rig.view->text, "get", tk.call({"lindex", ranges, 0}), "2.end"}), " ");
    EXPECT_EQ(tk.call({rig.view->text, "index", "2.end"}), "2.4");
    rig.view->feed("\x1b[1;6H");
    rig.frame();
    EXPECT_EQ(tk.call({rig.view->text, "tag", "ranges", "cursor"}), "1.3 1.4");
  });
}

TEST(TerminalViewWindow, TheSizeFitsTheWidgetOnceAfterABurstAndTagsOutliveAReset) {
  PELBO_REQUIRE_DISPLAY();
  const std::pair<int, int> now{90, 30};
  EXPECT_EQ(fit_size(600 * 8, 400, 8, 16, now), (std::pair<int, int>{600, 25}));  // clamped by resize_to
  EXPECT_EQ(fit_size(12 * 8, 400, 8, 16, now), (std::pair<int, int>{20, 25}));
  EXPECT_EQ(fit_size(80 * 8, 3 * 16, 8, 16, now), (std::pair<int, int>{80, 5}));
  // Too narrow keeps the columns, too low keeps the rows; the other way still follows.
  EXPECT_EQ(fit_size(3 * 8 + 7, 400, 8, 16, now), (std::pair<int, int>{90, 25}));
  EXPECT_EQ(fit_size(640, 2 * 16 + 15, 8, 16, now), (std::pair<int, int>{80, 30}));
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    const int cell = std::stoi(tk.call({"font", "measure", tk.call({rig.view->text, "cget", "-font"}), "0"}));
    const int line = std::stoi(tk.call({"font", "metrics", tk.call({rig.view->text, "cget", "-font"}), "-linespace"}));
    auto fitted_after = [&](int cols_room) {
      rig.sizes.clear();
      tk.call({"wm", "geometry", rig.top, std::to_string(cols_room * cell + 40) + "x" + std::to_string(20 * line + 12)});
      tk.call({"update"});
      rig.timers.advance(FIT_MS / 1000.0 + 0.001);
      return rig.view->size();
    };
    EXPECT_EQ(fitted_after(600).first, 500);
    EXPECT_EQ(fitted_after(12).first, 20);
    EXPECT_EQ(rig.sizes.size(), 1u);

    // A burst of size changes, each under the fit's delay after the last, fits once.
    const long long fits = rig.view->fits();
    rig.sizes.clear();
    for (int w : {500, 520, 540, 560, 580}) {
      tk.call({"wm", "geometry", rig.top, std::to_string(w) + "x300"});
      tk.call({"update"});
      rig.timers.advance(0.05);
    }
    EXPECT_EQ(rig.view->fits(), fits);
    rig.timers.advance(FIT_MS / 1000.0);
    EXPECT_EQ(rig.view->fits(), fits + 1);
    ASSERT_EQ(rig.sizes.size(), 1u);
    EXPECT_EQ(rig.sizes[0], rig.view->size());
    rig.view->resize_to(rig.view->size().first, rig.view->size().second);
    EXPECT_EQ(rig.sizes.size(), 1u);
    rig.view->resize_to(1, 1000);
    EXPECT_EQ(rig.view->size(), (std::pair<int, int>{2, 400}));
    rig.view->resize_to(80, 24);

    // Styles are made once and serve again after a reset.
    rig.view->feed("\x1b[31mred\x1b[0m \x1b[1;44mbold\x1b[0m\r\n");
    rig.frame();
    const auto tags = rig.view->style_tags();
    EXPECT_EQ(tags, (std::vector<std::string>{"s0", "s1"}));
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s0", "-foreground"}), "#F87171");
    rig.view->feed(std::string(30, '\n'));
    rig.frame();
    EXPECT_GT(rig.view->scrollback(), 0);
    rig.view->reset();
    EXPECT_EQ(rig.view->scrollback(), 0);
    EXPECT_EQ(rig.lines(), 24);
    rig.view->feed("\x1b[31mred\x1b[0m \x1b[1;44mbold\x1b[0m");
    rig.frame();
    EXPECT_EQ(rig.view->style_tags(), tags);
    EXPECT_EQ(tk.call({rig.view->text, "tag", "names", "1.0"}), "s0");
    EXPECT_EQ(tk.call({rig.view->text, "tag", "cget", "s1", "-font"}).empty(), false);
  });
}

// A window too low for three lines and narrower than the terminal: the
// columns still follow the width, and the first column stays at the left
// margin whatever tries to move the view sideways.
TEST(TerminalViewWindow, BelowThreeLinesTheColumnsFollowAndTheLeftEdgeStays) {
  PELBO_REQUIRE_DISPLAY();
  testing::with_interp([](tk::Interp& tk) {
    ViewRig rig(tk);
    const std::string font = tk.call({rig.view->text, "cget", "-font"});
    const int cell = std::stoi(tk.call({"font", "measure", font, "0"}));
    const int line = std::stoi(tk.call({"font", "metrics", font, "-linespace"}));
    const int rows = rig.view->size().second;
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "0123456789";
    rig.view->feed("\x1b[H" + wide.substr(0, static_cast<size_t>(rig.view->size().first)));
    rig.frame();
    tk.call({"wm", "geometry", rig.top, std::to_string(30 * cell + 40) + "x" + std::to_string(line + 12)});
    tk.call({"update"});
    rig.timers.advance(FIT_MS / 1000.0 + 0.001);
    tk.call({"update"});
    const int room = (std::stoi(tk.call({"winfo", "width", rig.view->text})) - 12) / cell;
    EXPECT_EQ(rig.view->size(), (std::pair<int, int>{std::max(20, room), rows}));

    // A row drawn wider than the widget before a shell redraws it, then a
    // sideways wheel, a sideways scroll and a look at the row's far end.
    rig.view->feed("\x1b[H" + wide);
    tk.call({rig.view->text, "yview", "moveto", 0});
    const std::string& t = rig.view->text;
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"sideways wheel", [&] { tk.call({"event", "generate", t, "<Shift-Button-5>"}); }},
        {"xview scroll", [&] { tk.call({t, "xview", "scroll", 5, "units"}); }},
        {"see the row's end", [&] { tk.call({t, "see", "1.end"}); }}};
    for (const auto& [what, move] : moves) {
      rig.frame();
      move();
      tk.call({"update"});
      EXPECT_EQ(tk.call({"lindex", tk.call({t, "xview"}), 0}), "0.0") << what;
      EXPECT_EQ(tk.call({"lindex", tk.call({t, "bbox", "1.0"}), 0}), "6") << what;
    }
  });
}

}  // namespace
}  // namespace pelbo
