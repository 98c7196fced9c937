#include "vt/vt_emulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelbo {
namespace {

std::string row_text(const VTEmulator& vt, int y) {
  std::string out;
  for (const auto& c : vt.screen().buffer[static_cast<size_t>(y)]) out += c.ch;
  return out;
}

// The row's text with trailing blanks dropped.
std::string row_trim(const VTEmulator& vt, int y) {
  std::string s = row_text(vt, y);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A scrollback row's text.
std::string text_of(const ScrollbackRow& runs) {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

std::vector<std::string> texts(const std::vector<ScrollbackRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(text_of(r));
  return out;
}

// The screen's rows, trailing blanks dropped.
std::vector<std::string> screen_rows(const VTEmulator& vt) {
  std::vector<std::string> out;
  for (int y = 0; y < vt.rows(); ++y) out.push_back(row_trim(vt, y));
  return out;
}

// "1" to "n", one a line, and a prompt.
std::string numbered(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\r\n";
  return out + "$ ";
}

std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(VTScrollback, ThreeLinesOffAFullScreenAreCapturedOldestFirst) {
  VTEmulator vt(10, 4);
  vt.feed("\x1b[31ml1\x1b[0m\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7");
  const ScrollbackChange change = vt.take_scrolled();
  EXPECT_EQ(change.pulled, 0);
  EXPECT_EQ(texts(change.rows), (std::vector<std::string>{"l1", "l2", "l3"}));
  EXPECT_EQ(change.rows[0], (ScrollbackRow{{"l1", {"red", "default", 0}}}));
  EXPECT_TRUE(vt.take_scrolled().rows.empty());
  EXPECT_EQ(row_trim(vt, 0), "l4");
  EXPECT_EQ(vt.screen().scrollback().size(), 3u);
}

TEST(VTScrollback, ARegionBelowTheTopScrollsAloneAndCapturesNothing) {
  VTEmulator vt(10, 24);
  vt.feed("\x1b[5;20r\x1b[20;1H");
  for (int i = 0; i < 5; ++i) vt.feed("x\n");
  EXPECT_TRUE(vt.take_scrolled().rows.empty());
  EXPECT_EQ(vt.cursor().y, 19);
  // A header above a region of rows 2 to 6 and a footer below it stay put.
  VTEmulator box(6, 8);
  box.feed("head\x1b[3;1Hr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[8;1Hfoot\x1b[3;7r\x1b[7;1H\n\nz");
  EXPECT_EQ(screen_rows(box), (std::vector<std::string>{"head", "", "r4", "r5", "r6", "", "z", "foot"}));
  EXPECT_EQ(box.cursor(), (VTCursor{1, 6, false}));
  EXPECT_TRUE(box.take_scrolled().rows.empty());
}

TEST(VTScrollback, TheCapKeepsTheNewestRows) {
  VTEmulator vt(10, 4);
  vt.feed(numbered(SCROLLBACK_MAX + 100));
  const auto rows = vt.take_scrolled().rows;
  ASSERT_EQ(rows.size(), static_cast<size_t>(SCROLLBACK_MAX));
  EXPECT_EQ(text_of(rows.front()), std::to_string(98));
  EXPECT_EQ(text_of(rows.back()), std::to_string(SCROLLBACK_MAX + 97));
  vt.clear_scrollback();
  EXPECT_TRUE(vt.screen().scrollback().empty());
  EXPECT_TRUE(vt.take_scrolled().rows.empty());
}

TEST(VTResize, AShrinkSendsTheTopRowsToTheScrollbackAndAGrowBringsThemBack) {
  // seq 1 40 on 24 rows, then 18 rows, then 24 again.
  VTEmulator vt(80, 24);
  vt.feed(numbered(40));
  EXPECT_EQ(texts(vt.take_scrolled().rows), numbers(1, 17));
  const auto before = screen_rows(vt);
  vt.resize(80, 18);
  EXPECT_EQ(texts(vt.take_scrolled().rows), numbers(18, 23));
  auto shown = numbers(24, 40);
  shown.push_back("$");
  EXPECT_EQ(screen_rows(vt), shown);
  EXPECT_EQ(vt.cursor(), (VTCursor{2, 17, false}));  // still after the prompt
  EXPECT_EQ(vt.screen().scrollback().size(), 23u);
  vt.resize(80, 24);
  const ScrollbackChange back = vt.take_scrolled();
  EXPECT_EQ(back.pulled, 6);
  EXPECT_TRUE(back.rows.empty());
  EXPECT_EQ(screen_rows(vt), before);
  EXPECT_EQ(vt.cursor(), (VTCursor{2, 23, false}));
  EXPECT_EQ(vt.screen().scrollback().size(), 17u);
  // Rows not yet taken when they come back are simply never reported.
  vt.resize(80, 20);
  vt.resize(80, 24);
  EXPECT_EQ(vt.take_scrolled().pulled, 0);
  EXPECT_EQ(screen_rows(vt), before);
}

TEST(VTResize, BlankRowsBelowTheCursorGoFirstAndComeBackFirst) {
  VTEmulator vt(10, 8);
  vt.feed(numbered(12));  // 5 rows scrolled off
  vt.feed("\x1b[H\x1b[2J" + numbered(2));  // a cleared screen: two lines and the prompt
  vt.take_scrolled();
  vt.resize(10, 4);
  EXPECT_TRUE(vt.take_scrolled().rows.empty());
  EXPECT_EQ(screen_rows(vt), (std::vector<std::string>{"1", "2", "$", ""}));
  vt.resize(10, 8);
  EXPECT_EQ(vt.take_scrolled().pulled, 0);
  EXPECT_EQ(screen_rows(vt), (std::vector<std::string>{"1", "2", "$", "", "", "", "", ""}));
  EXPECT_EQ(vt.cursor(), (VTCursor{2, 2, false}));
  // Growing beyond that pulls lines back from the scrollback above the live rows.
  vt.resize(10, 10);
  EXPECT_EQ(vt.take_scrolled().pulled, 2);
  EXPECT_EQ(screen_rows(vt), (std::vector<std::string>{"4", "5", "1", "2", "$", "", "", "", "", ""}));
  EXPECT_EQ(vt.cursor(), (VTCursor{2, 4, false}));
  // Rows below the cursor with text are kept while rows above can make room.
  VTEmulator mid(10, 4);
  mid.feed("a\r\nb\r\nc\r\nd\x1b[3;1H");
  mid.resize(10, 3);
  EXPECT_EQ(screen_rows(mid), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(texts(mid.take_scrolled().rows), (std::vector<std::string>{"a"}));
  EXPECT_EQ(mid.cursor(), (VTCursor{0, 1, false}));
}

TEST(VTResize, TheLatestShrinkIsUndoneFirst) {
  VTEmulator vt(10, 20);
  vt.feed(numbered(30));
  vt.resize(10, 10);  // ten rows up
  vt.resize(10, 15);  // five of them back
  vt.feed("\x1b[2K\x1b[A");  // a blank last row below the cursor
  const auto before = screen_rows(vt);
  const VTCursor cursor = vt.cursor();
  vt.resize(10, 7);  // the blank row, then seven rows up
  vt.resize(10, 15);
  EXPECT_EQ(screen_rows(vt), before);
  EXPECT_EQ(vt.cursor(), cursor);
}

TEST(VTResize, APendingWrapGoesIntoTheNewColumnOfAWiderScreen) {
  VTEmulator vt(5, 3);
  vt.feed("abcde");
  vt.resize(8, 3);
  vt.feed("X");
  EXPECT_EQ(row_trim(vt, 0), "abcdeX");
  EXPECT_EQ(vt.cursor(), (VTCursor{6, 0, false}));
  // Narrower, the row is full: the next character wraps.
  VTEmulator narrow(8, 3);
  narrow.feed("abcdefgh");
  narrow.resize(5, 3);
  narrow.feed("X");
  EXPECT_EQ(screen_rows(narrow), (std::vector<std::string>{"abcde", "X", ""}));
}

TEST(VTResize, RowsComeBackAtTheWidthOfTheScreen) {
  VTEmulator vt(12, 3);
  vt.feed("\x1b[44mblue\x1b[0m \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81!\r\nx\r\ny\r\nz");
  const ScrollbackRow runs = vt.screen().scrollback().back();
  EXPECT_EQ(cells_to_runs(runs_to_cells(runs, 12)), runs);
  vt.resize(8, 2);  // "x" goes too
  vt.resize(8, 4);  // "x" comes back, and the row above it, cut to 8 columns
  EXPECT_EQ(screen_rows(vt), (std::vector<std::string>{"blue \xe4\xb8\xad", "x", "y", "z"}));
  EXPECT_EQ(vt.screen().buffer[0][0].bg, "blue");
  EXPECT_TRUE(vt.screen().buffer[0][6].ch.empty());  // the wide character's right half
  EXPECT_EQ(vt.cursor(), (VTCursor{1, 3, false}));
}

// Long output with colours reset on each line, left on across lines, or
// none at all; wide characters, marks, tabs, wrapped lines, overwrites.
std::string burst(int lines, int sgr) {
  std::string out = "\x1b[1;32mstart\x1b[0m\r\n";
  for (int i = 0; i < lines; ++i) {
    if (sgr == 1) out += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + "\x1b[0m";
    else if (sgr == 2 && i % 97 == 0) out += "\x1b[" + std::to_string(41 + i % 7) + ";4m";
    out += std::to_string(i) + " ok\t\xe4\xb8\xad e\xcc\x81";
    if (i % 7 == 0) out += std::string(40, 'w');
    if (i % 11 == 0) out += "\rover\x1b[K\b\a";
    out += "\r\n";
  }
  return out + "tail";
}

void expect_same(VTEmulator& fast, VTEmulator& slow) {
  EXPECT_EQ(fast.screen().buffer, slow.screen().buffer);
  EXPECT_EQ(fast.cursor(), slow.cursor());
  EXPECT_EQ(fast.screen().cursor.attrs, slow.screen().cursor.attrs);
  EXPECT_EQ(fast.take_scrolled().rows, slow.take_scrolled().rows);
}

TEST(VTBursts, PassingOverTheStartOfALongBurstChangesNothingShown) {
  for (int sgr : {0, 1, 2}) {
    for (const auto& [cols, rows] : {std::pair{30, 10}, std::pair{80, 24}}) {
      SCOPED_TRACE(std::to_string(sgr) + " " + std::to_string(cols) + "x" + std::to_string(rows));
      const std::string text = burst(12000, sgr) + "\x1b[3b";  // REP after the burst
      VTEmulator fast(cols, rows), slow(cols, rows);
      slow.skip_bursts = false;
      fast.feed("before\r\n");
      slow.feed("before\r\n");
      fast.feed(text);
      slow.feed(text);
      EXPECT_GT(fast.passed_over(), text.size() / 2);
      expect_same(fast, slow);
    }
  }
}

TEST(VTBursts, OnlyPlainOutputOnTheMainScreenIsPassedOver) {
  // A cursor movement ends the plain part; passing over goes on after it.
  const std::string moved = burst(8000, 1) + "\x1b[5A\x1b[2Jhere" + burst(8000, 0);
  VTEmulator fast(40, 12), slow(40, 12);
  slow.skip_bursts = false;
  fast.feed(moved);
  slow.feed(moved);
  EXPECT_GT(fast.passed_over(), 0u);
  expect_same(fast, slow);
  // Within a scroll region, on the alternate screen: the whole is parsed.
  for (const std::string start : {"\x1b[2;10r\x1b[10;1H", "\x1b[?1049h"}) {
    VTEmulator a(40, 12), b(40, 12);
    b.skip_bursts = false;
    a.feed(start + burst(8000, 1));
    b.feed(start + burst(8000, 1));
    EXPECT_EQ(a.passed_over(), 0u);
    expect_same(a, b);
  }
}

TEST(VTAltScreen, The1049RoundTripRestoresRowsAndCursor) {
  VTEmulator vt(20, 5);
  vt.feed("main one\r\nmain two");
  const VTCursor before = vt.cursor();
  vt.take_dirty();
  vt.feed("\x1b[?1049h");
  EXPECT_TRUE(vt.alt());
  EXPECT_EQ(vt.cursor(), (VTCursor{0, 0, false}));
  EXPECT_EQ(row_trim(vt, 0), "");
  EXPECT_EQ(vt.take_dirty(), (std::vector<int>{0, 1, 2, 3, 4}));
  for (int i = 0; i < 12; ++i) vt.feed("alt line\r\n");
  vt.feed("\x1b[?1049l");
  EXPECT_FALSE(vt.alt());
  EXPECT_EQ(row_trim(vt, 0), "main one");
  EXPECT_EQ(row_trim(vt, 1), "main two");
  EXPECT_EQ(vt.cursor(), before);
  EXPECT_TRUE(vt.take_scrolled().rows.empty());
  EXPECT_EQ(vt.take_dirty(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(VTAltScreen, FortySevenTwiceAndOffOnceReturnsToMain) {
  VTEmulator vt(10, 3);
  vt.feed("keep");
  vt.feed("\x1b[?47h");
  vt.feed("alt");
  vt.feed("\x1b[?47h");
  EXPECT_EQ(row_trim(vt, 0), "alt");  // the second request changes nothing
  vt.feed("\x1b[?47l");
  EXPECT_FALSE(vt.alt());
  EXPECT_EQ(row_trim(vt, 0), "keep");
  vt.feed("\x1b[?47l");
  EXPECT_EQ(row_trim(vt, 0), "keep");
  // A non-private request with the same number is not a screen switch.
  vt.feed("\x1b[1049h");
  EXPECT_FALSE(vt.alt());
}

TEST(VTAltScreen, AResizeWhileShownReachesTheMainScreen) {
  VTEmulator vt(80, 24);
  vt.feed("hello\x1b[?1049h");
  vt.resize(100, 30);
  vt.feed("\x1b[?1049l");
  EXPECT_EQ(vt.cols(), 100);
  EXPECT_EQ(vt.rows(), 30);
  EXPECT_EQ(vt.screen().buffer.size(), 30u);
  EXPECT_EQ(vt.screen().buffer[0].size(), 100u);
  EXPECT_EQ(row_trim(vt, 0), "hello");
}

TEST(VTEmulatorTest, ResizeClampsButTheConstructorDoesNot) {
  VTEmulator vt(1, 1);
  EXPECT_EQ(vt.cols(), 1);
  vt.resize(1, 1);
  EXPECT_EQ(vt.cols(), 2);
  EXPECT_EQ(vt.rows(), 2);
  vt.resize(900, 900);
  EXPECT_EQ(vt.cols(), 500);
  EXPECT_EQ(vt.rows(), 400);
}

TEST(VTReplies, CursorReportAndAttributesLeaveDuringFeedInOrder) {
  std::vector<std::string> replies;
  VTEmulator vt(80, 24, [&](const std::string& r) { replies.push_back(r); });
  vt.feed("\x1b[3;7Habc\x1b[6n");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], "\x1b[3;10R");
  vt.feed("\x1b[c\x1b[5n");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].substr(0, 3), "\x1b[?");
  EXPECT_EQ(replies[2], "\x1b[0n");
}

TEST(VTReplies, HostChosenTextIsNeverSentBack) {
  std::vector<std::string> replies;
  VTEmulator vt(80, 24, [&](const std::string& r) { replies.push_back(r); });
  // Title report, colour and title queries, secondary requests.
  vt.feed("\x1b]2;rm -rf ~\x07\x1b[21t\x1b]10;?\x07\x1b]4;1;?\x1b\\\x1b[>5c");
  EXPECT_TRUE(replies.empty());
  VTEmulator quiet;
  quiet.feed("\x1b[6n");  // no callback: dropped
  EXPECT_EQ(quiet.cursor(), (VTCursor{0, 0, false}));
}

TEST(VTParser, AnySplitGivesTheSameScreen) {
  const std::string text =
      "\x1b[1;31mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \x1b]0;title\x07\x1b[2;5H"
      "\x1b[38;5;208mo\x1b[48;2;1;2;3mr\x1b(0lqk\x1b(B\xff\xc3";
  VTEmulator whole(20, 4);
  whole.feed(text);
  for (size_t cut = 1; cut < text.size(); ++cut) {
    VTEmulator parts(20, 4);
    parts.feed(text.substr(0, cut));
    parts.feed(text.substr(cut));
    ASSERT_EQ(parts.screen().buffer, whole.screen().buffer) << "cut at " << cut;
    ASSERT_EQ(parts.cursor(), whole.cursor());
  }
}

TEST(VTParser, BadBytesShowAsReplacementAndATailWaits) {
  VTEmulator vt(10, 2);
  vt.feed("a\xff" "b\xe4\xb8");
  EXPECT_EQ(row_trim(vt, 0), "a\xef\xbf\xbd" "b");
  vt.feed("\xad");
  EXPECT_EQ(row_trim(vt, 0), "a\xef\xbf\xbd" "b\xe4\xb8\xad");
  vt.feed("\xe4" "c");  // broken off by an ASCII letter
  EXPECT_EQ(row_trim(vt, 0), "a\xef\xbf\xbd" "b\xe4\xb8\xad\xef\xbf\xbd" "c");
}

TEST(VTParser, StringsAreSwallowedUnderACapAndUnknownSequencesChangeNothing) {
  VTEmulator vt(10, 2);
  vt.feed("\x1bPdevice\x1b\\\x1b_app\x07\x1b^pm\x1b\\\x1b[?999z\x1b[1$w\x1b#3\x1b%G" "ok");
  EXPECT_EQ(row_trim(vt, 0), "ok");
  VTEmulator big(10, 2);
  big.feed("\x1b]" + std::string(vt::Stream::STRING_MAX + 1, 'x') + "after");
  EXPECT_EQ(row_trim(big, 0), "after");
  // Huge counts clamp to the screen.
  VTEmulator clamp(10, 5);
  clamp.feed("\x1b[99999999;99999999H");
  EXPECT_EQ(clamp.cursor(), (VTCursor{9, 4, false}));
  clamp.feed("\x1b[99999999@\x1b[99999999L\x1b[99999999P\x1b[99999999X\x1b[99999999M");
  EXPECT_EQ(clamp.screen().buffer.size(), 5u);
}

TEST(VTSgr, ColoursAndFlagsReachTheCell) {
  VTEmulator vt(20, 1);
  vt.feed("\x1b[1;3;4;7;9;31;42ma\x1b[0;38;5;3;48;5;12mb\x1b[38;5;208;48;5;244mc"
          "\x1b[38;2;255;136;0md\x1b[38:2::1:2:3me\x1b[22;23;24;27;29;39;49;95;104mf\x1b[4:0mg\x1b[mh");
  const auto& r = vt.screen().buffer[0];
  EXPECT_EQ(cell_style(r[0]), (CellStyle{"red", "green", BOLD | ITALIC | UNDERLINE | STRIKE | REVERSE}));
  EXPECT_EQ(cell_style(r[1]), (CellStyle{"brown", "brightblue", 0}));
  EXPECT_EQ(cell_style(r[2]), (CellStyle{"ff8700", "808080", 0}));
  EXPECT_EQ(r[3].fg, "ff8800");
  EXPECT_EQ(r[4].fg, "010203");
  EXPECT_EQ(cell_style(r[5]), (CellStyle{"brightmagenta", "brightblue", 0}));
  EXPECT_FALSE(r[6].underline);
  EXPECT_EQ(cell_style(r[7]), CellStyle{});
}

TEST(VTSgr, ErasedCellsKeepTheBackground) {
  VTEmulator vt(4, 1);
  vt.feed("\x1b[44m\x1b[2K");
  EXPECT_EQ(vt.screen().buffer[0][3].bg, "blue");
  EXPECT_EQ(vt.row_runs(0).size(), 1u);
}

TEST(VTModes, CursorKeysAndBracketedPasteFollowTheirModes) {
  VTEmulator vt;
  EXPECT_FALSE(vt.app_cursor());
  vt.feed("\x1b[?1h\x1b[?2004h");
  EXPECT_TRUE(vt.app_cursor());
  EXPECT_TRUE(vt.bracketed_paste());
  vt.feed("\x1b[?1l\x1b[?2004l");
  EXPECT_FALSE(vt.app_cursor());
  EXPECT_FALSE(vt.bracketed_paste());
}

TEST(VTDirty, OnlyChangedRowsAreReported) {
  VTEmulator vt(5, 4);
  vt.take_dirty();
  vt.feed("\x1b[3;1Hx");
  EXPECT_EQ(vt.take_dirty(), std::vector<int>{2});
  EXPECT_TRUE(vt.take_dirty().empty());
}

TEST(VTRuns, TrailingBlanksKeepAndWideCharacters) {
  VTEmulator vt(10, 1);
  vt.feed("ab");
  EXPECT_EQ(vt.row_runs(0), (std::vector<StyleRun>{{"ab", {}}}));
  EXPECT_EQ(vt.row_runs(0, 5), (std::vector<StyleRun>{{"ab   ", {}}}));
  std::vector<VTCell> cells(4);
  cells[0].ch = "a";
  cells[2].bg = "red";
  auto runs = cells_to_runs(cells);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "a ");
  EXPECT_EQ(runs[1], (StyleRun{" ", {"default", "red", 0}}));
  cells[2] = VTCell{};
  cells[2].reverse = true;
  EXPECT_EQ(cells_to_runs(cells).back().style.flags, REVERSE);
  cells[2] = VTCell{};
  cells[2].underline = true;  // foreground flags do not keep a blank
  EXPECT_EQ(cells_to_runs(cells), (std::vector<StyleRun>{{"a", {}}}));
  VTEmulator wide(6, 1);
  wide.feed("\xe4\xb8\xad\x1b[31mx");
  EXPECT_EQ(wide.row_runs(0), (std::vector<StyleRun>{{"\xe4\xb8\xad", {}}, {"x", {"red", "default", 0}}}));
}

TEST(VTColours, NamesResolveToScreenColours) {
  EXPECT_EQ(color_hex("brown", "#123456"), "#FBBF24");
  EXPECT_EQ(color_hex("FF8800", "#123456"), "#ff8800");
  EXPECT_EQ(color_hex("default", "#123456"), "#123456");
  EXPECT_EQ(color_hex("", "#123456"), "#123456");
  EXPECT_EQ(color_hex("purple", "#123456"), "#123456");
  EXPECT_EQ(color_hex("ff880", "#123456"), "#123456");
  EXPECT_EQ(style_colors({"red", "default", BOLD}, "#fff", "#000"), (std::pair<std::string, std::string>{"#FCA5A5", "#000"}));
  EXPECT_EQ(style_colors({"ff8800", "default", BOLD}, "#fff", "#000").first, "#ff8800");
  EXPECT_EQ(style_colors({"default", "default", REVERSE}, "#fff", "#000"), (std::pair<std::string, std::string>{"#000", "#fff"}));
  EXPECT_EQ(style_colors({"green", "blue", REVERSE}, "#fff", "#000"), (std::pair<std::string, std::string>{"#60A5FA", "#34D399"}));
}

}  // namespace
}  // namespace pelbo
