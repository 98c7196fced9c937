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

std::string row_of(const std::vector<VTCell>& cells) {
  std::string out;
  for (const auto& c : cells) out += c.ch;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(VTScrollback, ThreeLinesOffAFullScreenAreCapturedOldestFirst) {
  VTEmulator vt(10, 4);
  vt.feed("l1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7");
  auto rows = vt.take_scrolled();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(row_of(rows[0]), "l1");
  EXPECT_EQ(row_of(rows[2]), "l3");
  for (const auto& r : rows) EXPECT_EQ(r.size(), 10u);
  EXPECT_TRUE(vt.take_scrolled().empty());
  EXPECT_EQ(row_trim(vt, 0), "l4");
}

TEST(VTScrollback, ARegionBelowTheTopCapturesNothing) {
  VTEmulator vt(10, 24);
  vt.feed("\x1b[5;20r\x1b[20;1H");
  for (int i = 0; i < 5; ++i) vt.feed("x\n");
  EXPECT_TRUE(vt.take_scrolled().empty());
  EXPECT_EQ(vt.cursor().y, 19);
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
  EXPECT_TRUE(vt.take_scrolled().empty());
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
  // Title report, DECRQSS, colour and title queries, secondary requests.
  vt.feed("\x1b]2;rm -rf ~\x07\x1b[21t\x1bP$qm\x1b\\\x1b]10;?\x07\x1b]4;1;?\x1b\\\x1b[?6n\x1b[>5c");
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

struct ScreenCase {
  const char* name;
  int cols, rows;
  std::string input;
  std::vector<std::string> expect;  // rows, trailing blanks dropped
  VTCursor cursor;
};

class VTScreenTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(VTScreenTable, DrawsAsExpected) {
  const auto& c = GetParam();
  VTEmulator vt(c.cols, c.rows);
  vt.feed(c.input);
  for (int y = 0; y < c.rows; ++y) {
    const std::string want = y < static_cast<int>(c.expect.size()) ? c.expect[static_cast<size_t>(y)] : "";
    EXPECT_EQ(row_trim(vt, y), want) << "row " << y;
  }
  EXPECT_EQ(vt.cursor(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VTScreenTable,
    ::testing::Values(
        ScreenCase{"last_column_wrap_is_pending", 5, 3, "abcde", {"abcde"}, {4, 0, false}},
        ScreenCase{"pending_wrap_then_text", 5, 3, "abcdefg", {"abcde", "fg"}, {2, 1, false}},
        ScreenCase{"pending_wrap_then_cr", 5, 3, "abcde\rX", {"Xbcde"}, {1, 0, false}},
        ScreenCase{"no_autowrap_overwrites_last", 5, 3, "\x1b[?7labcdefg", {"abcdg"}, {4, 0, false}},
        ScreenCase{"tab_stops_default", 20, 2, "a\tb\tc", {"a       b       c"}, {17, 0, false}},
        ScreenCase{"tab_set_and_clear", 20, 2, "\x1b[3g\x1b[4G\x1bH\r\tx\x1b[4G\x1b[0g\r\ty",
                   {"   x               y"}, {19, 0, false}},
        ScreenCase{"tab_back", 20, 2, "\x1b[15G\x1b[Zx", {"        x"}, {9, 0, false}},
        ScreenCase{"decaln", 3, 2, "\x1b#8", {"EEE", "EEE"}, {0, 0, false}},
        ScreenCase{"origin_mode_homes_into_region", 5, 5, "\x1b[2;4r\x1b[?6h\x1b[1;1Ha\x1b[9;1Hb",
                   {"", "a", "", "b"}, {1, 3, false}},
        ScreenCase{"origin_mode_report_free_move", 5, 5, "\x1b[2;4r\x1b[?6h\x1b[?6lz", {"z"}, {1, 0, false}},
        ScreenCase{"insert_lines_in_margins", 3, 5, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[3;1H\x1b[L",
                   {"1", "2", "", "3", "5"}, {0, 2, false}},
        ScreenCase{"delete_lines_in_margins", 3, 5, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[2;1H\x1b[2M",
                   {"1", "4", "", "", "5"}, {0, 1, false}},
        ScreenCase{"insert_lines_outside_margins_do_nothing", 3, 5,
                   "1\r\n2\r\n3\r\n4\r\n5\x1b[2;3r\x1b[5;1H\x1b[L", {"1", "2", "3", "4", "5"}, {0, 4, false}},
        ScreenCase{"insert_and_delete_characters", 8, 1, "abcdef\x1b[3G\x1b[2@XY\x1b[1G\x1b[P",
                   {"bXYcdef"}, {0, 0, false}},
        ScreenCase{"insert_mode", 6, 1, "abc\x1b[1G\x1b[4hX\x1b[4lY", {"XYbc"}, {2, 0, false}},
        ScreenCase{"erase_line_and_display", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[1K\x1b[3;2H\x1b[J",
                   {"aaaaa", "   bb", "c"}, {1, 2, false}},
        ScreenCase{"erase_at_pending_wrap_keeps_last_column", 3, 1, "abc\x1b[K", {"abc"}, {2, 0, false}},
        ScreenCase{"erase_characters", 6, 1, "abcdef\x1b[2G\x1b[3X", {"a   ef"}, {1, 0, false}},
        ScreenCase{"reverse_index_at_top_scrolls", 3, 3, "a\r\nb\x1b[H\x1bMz", {"z", "a", "b"}, {1, 0, false}},
        ScreenCase{"scroll_up_and_down", 3, 3, "a\r\nb\r\nc\x1b[S", {"b", "c"}, {1, 2, false}},
        ScreenCase{"dec_graphics", 6, 1, "\x1b(0lqk\x1b(Bq", {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90q"}, {4, 0, false}},
        ScreenCase{"shift_out_uses_g1", 4, 1, "\x1b)0\x0eq\x0fq", {"\xe2\x94\x80q"}, {2, 0, false}},
        ScreenCase{"wide_character_takes_two", 6, 1, "a\xe4\xb8\xad" "b", {"a\xe4\xb8\xad" "b"}, {4, 0, false}},
        ScreenCase{"wide_at_last_column_wraps", 3, 2, "ab\xe4\xb8\xad", {"ab", "\xe4\xb8\xad"}, {2, 1, false}},
        ScreenCase{"overwriting_half_a_wide_char_blanks_it", 4, 1, "\xe4\xb8\xad\x1b[2Gx", {" x"}, {2, 0, false}},
        ScreenCase{"combining_mark_joins", 4, 1, "e\xcc\x81x", {"e\xcc\x81x"}, {2, 0, false}},
        ScreenCase{"save_restore_cursor", 6, 2, "ab\x1b" "7\x1b[2;4Hc\x1b" "8d", {"abd", "   c"}, {3, 0, false}},
        ScreenCase{"mode_1048_saves_and_restores", 6, 2, "ab\x1b[?1048h\x1b[2;4Hc\x1b[?1048ld", {"abd", "   c"}, {3, 0, false}},
        ScreenCase{"hidden_cursor", 4, 1, "\x1b[?25l", {}, {0, 0, true}},
        ScreenCase{"repeat_last", 6, 1, "x\x1b[3b", {"xxxx"}, {4, 0, false}},
        ScreenCase{"reset", 4, 2, "abc\x1b[?25l\x1b" "c", {}, {0, 0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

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
