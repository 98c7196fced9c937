// Tables of control functions: the bytes fed, the screen's rows and cursor
// that follow, and the replies the host gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "vt/vt_emulator.h"

namespace pelbo {
namespace {

// The row's text with trailing blanks dropped.
std::string row_trim(const VTEmulator& vt, int y) {
  std::string s;
  for (const auto& c : vt.screen().buffer[static_cast<size_t>(y)]) s += c.ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct ScreenCase {
  const char* name;
  int cols, rows;
  std::string input;
  std::vector<std::string> expect;  // rows, trailing blanks dropped
  VTCursor cursor;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class VTScreenTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(VTScreenTable, DrawsAsExpected) {
  const auto& c = GetParam();
  VTEmulator vt(c.cols, c.rows);
  vt.feed(c.input);
  for (int y = 0; y < c.rows; ++y) {
    const std::string want = y < static_cast<int>(c.expect.size()) ? c.expect[static_cast<size_t>(y)] : "";
    EXPECT_EQ(row_trim(vt, y), want) << "row " << y;
    // The right half of a wide character never stands without its left half.
    const auto& row = vt.screen().buffer[static_cast<size_t>(y)];
    for (size_t x = 0; x < row.size(); ++x) {
      if (!row[x].ch.empty()) continue;
      EXPECT_TRUE(x > 0 && vt::char_width(utf8::decode(row[x - 1].ch).at(0)) == 2) << "row " << y << " column " << x;
    }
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
        // Without autowrap the last column is written, not waited past.
        ScreenCase{"no_autowrap_erase_leaves_all_but_last", 5, 3, "\x1b[?7labcde\x1b[K", {"abcd"}, {4, 0, false}},
        ScreenCase{"autowrap_back_on_writes_the_last_column", 5, 3, "\x1b[?7labcde\x1b[?7hX", {"abcdX"}, {4, 0, false}},
        ScreenCase{"no_autowrap_erase_after_an_accented_last", 5, 3, "\x1b[?7labcd\xc3\xa9\x1b[K", {"abcd"}, {4, 0, false}},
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
        // Its right half lands on the left half of the next one: both pairs break.
        ScreenCase{"wide_over_a_wide_ones_left_half", 6, 1, "\xe4\xb8\xad\xe6\x96\x87\x1b[2G\xe6\x97\xa5",
                   {" \xe6\x97\xa5"}, {3, 0, false}},
        ScreenCase{"combining_mark_joins", 4, 1, "e\xcc\x81x", {"e\xcc\x81x"}, {2, 0, false}},
        ScreenCase{"save_restore_cursor", 6, 2, "ab\x1b" "7\x1b[2;4Hc\x1b" "8d", {"abd", "   c"}, {3, 0, false}},
        ScreenCase{"mode_1048_saves_and_restores", 6, 2, "ab\x1b[?1048h\x1b[2;4Hc\x1b[?1048ld", {"abd", "   c"}, {3, 0, false}},
        ScreenCase{"hidden_cursor", 4, 1, "\x1b[?25l", {}, {0, 0, true}},
        ScreenCase{"hpb_and_vpb_move_back", 6, 4, "\x1b[3;5H\x1b[2j\x1b[k\x1b[9k\x1b[jx", {" x"}, {2, 0, false}},
        ScreenCase{"vpb_stops_at_the_top_margin", 4, 5, "\x1b[2;4r\x1b[4;1H\x1b[9kx", {"", "x"}, {1, 1, false}},
        // G2 and G3 through single shifts (one character each) and locking shifts.
        ScreenCase{"single_shifts_take_one_character", 8, 1, "\x1b*0\x1b+Aq\x1bNq\x1bO#q#",
                   {"q\xe2\x94\x80\xc2\xa3q#"}, {5, 0, false}},
        ScreenCase{"locking_shift_to_g2_and_back", 6, 1, "\x1b*0\x1bnqq\x0fq", {"\xe2\x94\x80\xe2\x94\x80q"}, {3, 0, false}},
        ScreenCase{"uk_set_gives_the_pound_sign", 6, 1, "\x1b(A#1\x1b(B#", {"\xc2\xa3" "1#"}, {3, 0, false}},
        ScreenCase{"repeat_last", 6, 1, "x\x1b[3b", {"xxxx"}, {4, 0, false}},
        ScreenCase{"repeat_keeps_combining_marks", 6, 1, "e\xcc\x81\x1b[2b",
                   {"e\xcc\x81" "e\xcc\x81" "e\xcc\x81"}, {3, 0, false}},
        // At the right margin the repeats wrap as typed characters do, and scroll.
        ScreenCase{"repeat_wraps_at_the_margin", 5, 2, "abcd\x1b[8b", {"ddddd", "dd"}, {2, 1, false}},
        ScreenCase{"repeat_without_autowrap_stays_in_the_last_column", 5, 2, "\x1b[?7labcd\x1b[3b", {"abcdd"},
                   {4, 0, false}},
        ScreenCase{"repeat_of_a_wide_character_at_the_margin", 5, 2, "ab\xe4\xb8\xad\x1b[b",
                   {"ab\xe4\xb8\xad", "\xe4\xb8\xad"}, {2, 1, false}},
        ScreenCase{"repeat_of_line_drawing", 5, 1, "\x1b(0q\x1b[2b", {"\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"}, {3, 0, false}},
        // Only the character just before: a control or another sequence in between leaves nothing.
        ScreenCase{"repeat_after_a_control_does_nothing", 5, 2, "x\r\n\x1b[3b", {"x"}, {0, 1, false}},
        ScreenCase{"repeat_after_a_sequence_does_nothing", 5, 1, "x\x1b[1m\x1b[3b", {"x"}, {1, 0, false}},
        ScreenCase{"reset", 4, 2, "abc\x1b[?25l\x1b" "c", {}, {0, 0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  std::string input;
  std::vector<std::string> replies;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class VTReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(VTReplyTable, AnswersAsExpected) {
  const auto& c = GetParam();
  std::vector<std::string> replies;
  VTEmulator vt(80, 24, [&](const std::string& r) { replies.push_back(r); });
  vt.feed(c.input);
  EXPECT_EQ(replies, c.replies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VTReplyTable,
    ::testing::Values(
        // DECRQM: 1 set, 2 reset, 0 not a mode the screen keeps.
        ReplyCase{"private_modes", "\x1b[?1$p\x1b[?1h\x1b[?1$p\x1b[?7$p\x1b[?25l\x1b[?25$p\x1b[?6$p",
                  {"\x1b[?1;2$y", "\x1b[?1;1$y", "\x1b[?7;1$y", "\x1b[?25;2$y", "\x1b[?6;2$y"}},
        ReplyCase{"paste_and_reverse_screen", "\x1b[?2004$p\x1b[?2004h\x1b[?5h\x1b[?2004$p\x1b[?5$p",
                  {"\x1b[?2004;2$y", "\x1b[?2004;1$y", "\x1b[?5;1$y"}},
        ReplyCase{"alternate_screen_follows_the_screen_shown",
                  "\x1b[?1049h\x1b[?47$p\x1b[?1049$p\x1b[?1047l\x1b[?1049$p",
                  {"\x1b[?47;1$y", "\x1b[?1049;1$y", "\x1b[?1049;2$y"}},
        ReplyCase{"unknown_modes", "\x1b[?1000$p\x1b[?0$p\x1b[12$p", {"\x1b[?1000;0$y", "\x1b[?0;0$y", "\x1b[12;0$y"}},
        ReplyCase{"ansi_modes", "\x1b[4$p\x1b[4h\x1b[4$p\x1b[20$p", {"\x1b[4;2$y", "\x1b[4;1$y", "\x1b[20;2$y"}},
        // DECRQSS answers with the setting's parameters and final characters.
        ReplyCase{"sgr_default", "\x1bP$qm\x1b\\", {"\x1bP1$r0m\x1b\\"}},
        ReplyCase{"sgr_flags_and_colours", "\x1b[1;3;4;7;9;31;104m\x1bP$qm\x1b\\", {"\x1bP1$r0;1;3;4;7;9;31;104m\x1b\\"}},
        ReplyCase{"sgr_direct_and_indexed_colours", "\x1b[38;2;255;136;0;48;5;196;92m\x1bP$qm\x1b\\",
                  {"\x1bP1$r0;92;48:2::255:0:0m\x1b\\"}},
        ReplyCase{"sgr_direct_colour", "\x1b[38:2::1:2:3m\x1bP$qm\x1b\\", {"\x1bP1$r0;38:2::1:2:3m\x1b\\"}},
        ReplyCase{"margins", "\x1bP$qr\x1b\\\x1b[3;10r\x1bP$qr\x1b\\", {"\x1bP1$r1;24r\x1b\\", "\x1bP1$r3;10r\x1b\\"}},
        ReplyCase{"cursor_style", "\x1bP$q q\x1b\\\x1b[5 q\x1bP$q q\x1b\\\x1b[0 q\x1b[9 q\x1bP$q q\x1b\\",
                  {"\x1bP1$r2 q\x1b\\", "\x1bP1$r5 q\x1b\\", "\x1bP1$r2 q\x1b\\"}},
        // A request it does not know is refused without its text.
        ReplyCase{"unknown_setting", "\x1bP$qx\x1b\\\x1bP$qrm -rf ~\x1b\\", {"\x1bP0$r\x1b\\", "\x1bP0$r\x1b\\"}},
        // Other device control strings, and one ended by BEL, get nothing.
        ReplyCase{"other_strings", "\x1bP1$tx\x1b\\\x1bP$qm\x07\x1bP$q" + std::string(40, 'm') + "\x1b\\", {}},
        // CSI ? 6 n: the extended cursor position report, in origin mode too.
        ReplyCase{"extended_cursor_report", "\x1b[3;7H\x1b[?6n\x1b[2;10r\x1b[?6h\x1b[2;3H\x1b[?6n",
                  {"\x1b[?3;7R", "\x1b[?2;3R"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VTReverseScreen, TheHostsRequestIsKeptUntilReset) {
  VTEmulator vt;
  EXPECT_FALSE(vt.reverse_screen());
  vt.feed("\x1b[?5h");
  EXPECT_TRUE(vt.reverse_screen());
  vt.feed("\x1b[?5l");
  EXPECT_FALSE(vt.reverse_screen());
}

}  // namespace
}  // namespace pelbo
