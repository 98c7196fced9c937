// The terminal screen core: a grid of styled cells driven by VT100/xterm
// control functions (the stream parser of vt_stream calls them).
// No toolkit, socket or thread: the owner feeds it and reads the grid.
#pragma once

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

// Character sets a G0/G1 slot can hold.
enum class Charset : uint8_t { ascii, dec_graphics };

struct Cursor {
  int x = 0;
  int y = 0;
  bool hidden = false;
  Cell attrs;             // what new text gets (its `ch` is unused)
  bool pending_wrap = false;  // the last column was written; the next character wraps first
  Charset g0 = Charset::ascii;
  Charset g1 = Charset::ascii;
  bool shift_out = false;  // G1 selected instead of G0
  bool origin = false;     // cursor addressing relative to the scroll region (kept with the cursor for save/restore)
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
constexpr int MODE_DECOM = 6 | PRIVATE_MODE;         // origin
constexpr int MODE_DECAWM = 7 | PRIVATE_MODE;        // auto-wrap
constexpr int MODE_DECTCEM = 25 | PRIVATE_MODE;      // cursor shown
constexpr int MODE_SAVE_CURSOR = 1048 | PRIVATE_MODE;    // set saves the cursor, reset restores it
constexpr int MODE_BRACKETED_PASTE = 2004 | PRIVATE_MODE;

// Columns a character takes on screen: 0 for combining marks and format
// characters, 2 for East Asian wide and fullwidth characters, else 1.
int char_width(char32_t cp);

class Screen {
 public:
  Screen(int columns, int lines);
  virtual ~Screen() = default;

  int columns = 0;
  int lines = 0;
  Buffer buffer;
  Cursor cursor;
  std::optional<Margins> margins;
  std::set<int> dirty;
  std::set<int> mode;
  std::vector<bool> tabstops;
  Cursor saved_cursor;  // ESC 7 / CSI s
  bool has_saved_cursor = false;

  Cell default_cell() const { return Cell{}; }
  Row blank_row() const;
  Buffer blank_buffer() const;

  // Resizes to `new_lines` rows of `new_columns` cells. Rows that no longer
  // fit leave from the top when the cursor would fall off the bottom, else
  // from the bottom; the scroll region is cleared.
  virtual void resize(int new_lines, int new_columns);

  // Hooks the owner may extend.
  virtual void index();
  virtual void set_mode(const std::vector<int>& modes, bool is_private);
  virtual void reset_mode(const std::vector<int>& modes, bool is_private);
  virtual void write_process_input(const std::string& text);
  virtual void reset();

  // Control functions, called by the stream.
  void draw(char32_t cp);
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
  void repeat_last(int n);
  void set_margins(int top1, int bottom1);
  void select_graphic_rendition(const std::vector<int>& params, const std::vector<bool>& sub);
  void save_cursor();
  void restore_cursor();
  void alignment_display();
  void designate_charset(int slot, Charset cs);
  void shift_in() { cursor.shift_out = false; }
  void shift_out() { cursor.shift_out = true; }
  void report_device_status(int what, bool is_private);
  void report_device_attributes(int kind);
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

 private:
  char32_t last_printed_ = 0;
};

}  // namespace pelbo::vt
