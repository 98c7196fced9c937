// The terminal screen core: a grid of styled cells driven by VT100/xterm
// control functions (the stream parser of vt_stream calls them).
// No toolkit, socket or thread: the owner feeds it and reads the grid.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo::vt {

// One character cell. `ch` is UTF-8 text: a blank, one character with any
// combining marks after it, or empty for the right half of a wide character.
// Colours are "default", a base name ("red"), a "bright" name, or six
// hexadecimal digits in lower case.
struct Cell {
  std::string ch = " ";
  std::string fg = "default";
  std::string bg = "default";
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool reverse = false;
  bool operator==(const Cell&) const = default;
};

using Row = std::vector<Cell>;
using Buffer = std::vector<Row>;

// Character sets a G0 to G3 slot can hold: ASCII, the DEC special
// graphics (line drawing) and the UK national set (# is the pound sign).
enum class Charset : uint8_t { ascii, dec_graphics, uk };

struct Cursor {
  int x = 0;
  int y = 0;
  bool hidden = false;
  Cell attrs;             // what new text gets (its `ch` is unused)
  bool pending_wrap = false;  // the last column was written; the next character wraps first
  std::array<Charset, 4> g{};  // G0 to G3
  int gl = 0;                  // the slot that prints: 0 (SI), 1 (SO), 2 (LS2) or 3 (LS3)
  int single_shift = -1;       // 2 or 3: the next character only comes from G2 or G3
  bool origin = false;     // cursor addressing relative to the scroll region (kept with the cursor for save/restore)
};

// Row numbers, each at most once, in ascending order when walked.
class RowSet {
 public:
  void insert(int y) {
    if (y < 0) return;
    if (static_cast<size_t>(y) >= on_.size()) on_.resize(static_cast<size_t>(y) + 1, 0);
    if (!on_[static_cast<size_t>(y)]) {
      on_[static_cast<size_t>(y)] = 1;
      ++count_;
    }
  }
  bool contains(int y) const { return y >= 0 && static_cast<size_t>(y) < on_.size() && on_[static_cast<size_t>(y)]; }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  void clear() {
    std::fill(on_.begin(), on_.end(), 0);
    count_ = 0;
  }
  std::vector<int> sorted() const {
    std::vector<int> out;
    out.reserve(count_);
    for (size_t y = 0; y < on_.size() && out.size() < count_; ++y)
      if (on_[y]) out.push_back(static_cast<int>(y));
    return out;
  }

 private:
  std::vector<uint8_t> on_;
  size_t count_ = 0;
};

struct Margins {
  int top = 0;
  int bottom = 0;
  bool operator==(const Margins&) const = default;
};

// Mode numbers as kept in `Screen::mode`: ANSI modes as they stand,
// private ("?") modes with PRIVATE_MODE added.
constexpr int PRIVATE_MODE = 1 << 16;
constexpr int MODE_IRM = 4;                          // insert
constexpr int MODE_LNM = 20;                         // line feed also returns
constexpr int MODE_DECCKM = 1 | PRIVATE_MODE;        // application cursor keys
constexpr int MODE_DECSCNM = 5 | PRIVATE_MODE;       // reverse screen
constexpr int MODE_DECOM = 6 | PRIVATE_MODE;         // origin
constexpr int MODE_DECAWM = 7 | PRIVATE_MODE;        // auto-wrap
constexpr int MODE_DECTCEM = 25 | PRIVATE_MODE;      // cursor shown
constexpr int MODE_SAVE_CURSOR = 1048 | PRIVATE_MODE;    // set saves the cursor, reset restores it
constexpr int MODE_BRACKETED_PASTE = 2004 | PRIVATE_MODE;

// Columns a character takes on screen: 0 for combining marks and format
// characters, 2 for East Asian wide and fullwidth characters, else 1.
int char_width(char32_t cp);

// The eight base colour names in ANSI order ("brown" is yellow).
constexpr std::array<std::string_view, 8> BASE_COLORS = {"black", "red",     "green", "brown",
                                                         "blue",  "magenta", "cyan",  "white"};

// DECSCUSR's cursor style as the screen starts and after a request for the
// default: a steady block, as the terminal view draws it.
constexpr int CURSOR_STYLE_DEFAULT = 2;
// The most REP repeats in one request.
constexpr int REPEAT_MAX = 65535;

class Screen {
 public:
  Screen(int columns, int lines);
  virtual ~Screen() = default;

  int columns = 0;
  int lines = 0;
  Buffer buffer;
  Cursor cursor;
  std::optional<Margins> margins;
  RowSet dirty;
  std::set<int> mode;
  std::vector<bool> tabstops;
  Cursor saved_cursor;  // ESC 7 / CSI s
  bool has_saved_cursor = false;
  int cursor_style = CURSOR_STYLE_DEFAULT;  // as DECSCUSR last set it

  Cell default_cell() const { return Cell{}; }
  Row blank_row() const;
  Buffer blank_buffer() const;

  // Resizes to `new_lines` rows of `new_columns` cells. Rows that no longer
  // fit leave from the top when the cursor would fall off the bottom, else
  // from the bottom; new rows come blank at the bottom; the scroll region is
  // cleared. A cursor waiting to wrap at the last column stands in the next
  // column of a wider screen.
  virtual void resize(int new_lines, int new_columns);

  // Hooks the owner may extend.
  virtual void index();
  virtual void set_mode(const std::vector<int>& modes, bool is_private);
  virtual void reset_mode(const std::vector<int>& modes, bool is_private);
  virtual void write_process_input(const std::string& text);
  virtual void reset();

  // Control functions, called by the stream.
  void draw(char32_t cp);
  // A run of printable ASCII (0x20 to 0x7E), as many draw calls would.
  void draw_ascii(std::string_view text);
  void bell() {}
  void backspace();
  void tab();
  void linefeed();
  void carriage_return();
  void reverse_index();
  void next_line();
  void set_tab_stop();
  void clear_tab_stop(int how);
  void cursor_up(int n);
  void cursor_down(int n);
  void cursor_forward(int n);
  void cursor_back(int n);
  void cursor_next_line(int n);
  void cursor_prev_line(int n);
  void cursor_to_column(int col1);
  void cursor_to_line(int line1);
  void cursor_position(int line1, int col1);
  void tab_forward(int n);
  void tab_back(int n);
  void erase_in_display(int how);
  void erase_in_line(int how);
  void erase_characters(int n);
  void insert_characters(int n);
  void delete_characters(int n);
  void insert_lines(int n);
  void delete_lines(int n);
  void scroll_up(int n);
  void scroll_down(int n);
  // REP: the character just before in the stream, with its combining
  // marks, n more times.
  void repeat_last(int n);
  // Anything but a printed character came: REP has nothing to repeat.
  void forget_last() { last_printed_.clear(); }
  void set_margins(int top1, int bottom1);
  void select_graphic_rendition(const std::vector<int>& params, const std::vector<bool>& sub);
  void save_cursor();
  void restore_cursor();
  void alignment_display();
  void designate_charset(int slot, Charset cs);
  void shift_in() { cursor.gl = 0; }
  void shift_out() { cursor.gl = 1; }
  void lock_shift(int slot) { cursor.gl = slot; }
  void single_shift(int slot) { cursor.single_shift = slot; }
  // DECSCUSR: 0 the default, 1 to 6 the blinking and steady block, underline and bar.
  void set_cursor_style(int style) {
    if (style >= 0 && style <= 6) cursor_style = style == 0 ? CURSOR_STYLE_DEFAULT : style;
  }
  void report_device_status(int what, bool is_private);
  void report_device_attributes(int kind);
  // DECRQM: whether `mode` is set (1), reset (2) or not one the screen keeps (0).
  void report_mode(int mode, bool is_private);
  // DECRQSS for the request text after "$q" (SGR "m", DECSTBM "r", DECSCUSR " q").
  void report_setting(std::string_view request);
  void soft_reset();

 protected:
  int region_top() const { return margins ? margins->top : 0; }
  int region_bottom() const { return margins ? margins->bottom : lines - 1; }
  void mark_all_dirty();
  void default_tabstops(int from);
  Cell blank_cell() const;  // erased cells keep the current background
  void clear_cells(int y, int from, int to);  // [from, to)
  void fix_wide_at(int y, int x);             // splits a wide pair touched at x
  void scroll_region_up(int top, int bottom, int n);
  void scroll_region_down(int top, int bottom, int n);
  void clamp_cursor();
  // The row count changes by dropping rows at the top (`from_top`) and the
  // bottom, or by adding blank rows at the bottom; the cursor stays on its text.
  void drop_rows(int from_top, int from_bottom);
  // Every row takes `new_columns` cells; the cursor and the tab stops follow.
  void set_columns(int new_columns);
  // What is left of a resize once the rows are right: margins, cursor, dirty rows.
  void finish_resize();
  // The SGR parameters that give the current attributes, "0" first.
  std::string sgr_report() const;
  // Whether DECRQM knows `key` (a mode as kept in `mode`), and its state.
  virtual std::optional<bool> mode_state(int key) const;

 private:
  std::string last_printed_;  // UTF-8: the last character with its marks, or empty
};

}  // namespace pelbo::vt
