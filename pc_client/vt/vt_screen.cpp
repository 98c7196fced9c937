#include "vt/vt_screen.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace pelbo::vt {

namespace {

constexpr std::array<const char*, 8> BASE_NAMES = {"black", "red",     "green", "brown",
                                                   "blue",  "magenta", "cyan",  "white"};

std::string hex6(int r, int g, int b) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(6, '0');
  const int v[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = DIGITS[(v[i] >> 4) & 15];
    out[2 * i + 1] = DIGITS[v[i] & 15];
  }
  return out;
}

// A colour of the 256-colour table: 0-15 as the named colours, 16-231 the
// 6x6x6 cube, 232-255 the grey ramp.
std::string indexed_color(int n) {
  if (n < 8) return BASE_NAMES[n];
  if (n < 16) return std::string("bright") + BASE_NAMES[n - 8];
  if (n < 232) {
    static constexpr int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    const int i = n - 16;
    return hex6(LEVELS[i / 36], LEVELS[(i / 6) % 6], LEVELS[i % 6]);
  }
  const int grey = 8 + 10 * (n - 232);
  return hex6(grey, grey, grey);
}

// DEC special graphics for 0x5F..0x7E.
char32_t dec_graphic(char32_t cp) {
  static constexpr char32_t TABLE[] = {
      0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
      0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
      0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};
  if (cp >= 0x5F && cp <= 0x7E) return TABLE[cp - 0x5F];
  return cp;
}

int clampi(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// The first code point of UTF-8 text known to be valid, or 0.
char32_t first_cp(const std::string& s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b;
  const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t cp = b & (0x3F >> n);
  for (int i = 1; i <= n && i < static_cast<int>(s.size()); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[static_cast<size_t>(i)]) & 0x3F);
  return cp;
}

// A cell holding the left half of a wide character.
bool starts_wide(const Cell& c) { return !c.ch.empty() && c.ch[0] & 0x80 && char_width(first_cp(c.ch)) == 2; }

}  // namespace

int char_width(char32_t cp) {
  if (cp == 0) return 0;
  const auto c = static_cast<UChar32>(cp);
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return 0;
    case U_FORMAT_CHAR:
      return cp == 0x00AD ? 1 : 0;
    default:
      break;
  }
  if (cp >= 0x1160 && cp <= 0x11FF) return 0;  // Hangul medial vowels and final consonants join the syllable
  const int ea = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) ? 2 : 1;
}

// ---- Screen ----

Screen::Screen(int cols, int rows) : columns(std::max(1, cols)), lines(std::max(1, rows)) {
  reset();
}

Row Screen::blank_row() const { return Row(static_cast<size_t>(columns), Cell{}); }

Buffer Screen::blank_buffer() const { return Buffer(static_cast<size_t>(lines), blank_row()); }

void Screen::mark_all_dirty() {
  for (int y = 0; y < lines; ++y) dirty.insert(y);
}

void Screen::default_tabstops(int from) {
  tabstops.resize(static_cast<size_t>(columns), false);
  for (int x = from; x < columns; ++x) tabstops[static_cast<size_t>(x)] = x > 0 && x % 8 == 0;
}

void Screen::reset() {
  buffer = blank_buffer();
  cursor = Cursor{};
  saved_cursor = Cursor{};
  has_saved_cursor = false;
  margins.reset();
  mode = {MODE_DECAWM, MODE_DECTCEM};
  tabstops.clear();
  default_tabstops(0);
  last_printed_ = 0;
  mark_all_dirty();
}

void Screen::soft_reset() {
  cursor.attrs = Cell{};
  cursor.hidden = false;
  cursor.origin = false;
  cursor.pending_wrap = false;
  cursor.g0 = cursor.g1 = Charset::ascii;
  cursor.shift_out = false;
  margins.reset();
  mode.erase(MODE_IRM);
  mode.erase(MODE_DECOM);
  mode.erase(MODE_DECCKM);
  mode.insert(MODE_DECAWM);
  mode.insert(MODE_DECTCEM);
  saved_cursor = Cursor{};
  has_saved_cursor = false;
}

void Screen::resize(int new_lines, int new_columns) {
  new_lines = std::max(1, new_lines);
  new_columns = std::max(1, new_columns);
  if (new_lines == lines && new_columns == columns) return;
  if (new_lines < lines) {
    const int drop_top = std::max(0, cursor.y - (new_lines - 1));
    buffer.erase(buffer.begin(), buffer.begin() + drop_top);
    buffer.resize(static_cast<size_t>(new_lines));
    cursor.y -= drop_top;
  } else {
    buffer.resize(static_cast<size_t>(new_lines), Row(static_cast<size_t>(columns), Cell{}));
  }
  for (auto& row : buffer) {
    row.resize(static_cast<size_t>(new_columns), Cell{});
    // A wide character cut in half at the new edge leaves a blank.
    if (new_columns < columns && starts_wide(row.back())) row.back() = Cell{};
  }
  const int old_columns = columns;
  lines = new_lines;
  columns = new_columns;
  tabstops.resize(static_cast<size_t>(columns), false);
  if (columns > old_columns) default_tabstops(old_columns);
  margins.reset();
  cursor.pending_wrap = false;
  clamp_cursor();
  saved_cursor.x = clampi(saved_cursor.x, 0, columns - 1);
  saved_cursor.y = clampi(saved_cursor.y, 0, lines - 1);
  dirty.clear();
  mark_all_dirty();
}

void Screen::clamp_cursor() {
  cursor.x = clampi(cursor.x, 0, columns - 1);
  cursor.y = clampi(cursor.y, 0, lines - 1);
}

Cell Screen::blank_cell() const {
  Cell c;
  c.bg = cursor.attrs.bg;
  return c;
}

void Screen::fix_wide_at(int y, int x) {
  auto& row = buffer[static_cast<size_t>(y)];
  if (x < 0 || x >= columns) return;
  if (row[static_cast<size_t>(x)].ch.empty()) {
    // The right half: its left half goes too.
    if (x > 0) row[static_cast<size_t>(x - 1)] = Cell{.bg = row[static_cast<size_t>(x - 1)].bg};
    row[static_cast<size_t>(x)] = Cell{.bg = row[static_cast<size_t>(x)].bg};
  } else if (x + 1 < columns && row[static_cast<size_t>(x + 1)].ch.empty()) {
    row[static_cast<size_t>(x + 1)] = Cell{.bg = row[static_cast<size_t>(x + 1)].bg};
  }
}

void Screen::clear_cells(int y, int from, int to) {
  from = clampi(from, 0, columns);
  to = clampi(to, 0, columns);
  if (from >= to) return;
  fix_wide_at(y, from);
  fix_wide_at(y, to - 1);
  auto& row = buffer[static_cast<size_t>(y)];
  const Cell blank = blank_cell();
  std::fill(row.begin() + from, row.begin() + to, blank);
  dirty.insert(y);
}

void Screen::draw(char32_t cp) {
  const Charset cs = cursor.shift_out ? cursor.g1 : cursor.g0;
  if (cs == Charset::dec_graphics) cp = dec_graphic(cp);
  const int width = char_width(cp);
  if (width == 0) {
    // A combining mark joins the character before the cursor.
    int x = cursor.pending_wrap ? cursor.x : cursor.x - 1;
    int y = cursor.y;
    if (x < 0) return;
    auto& row = buffer[static_cast<size_t>(y)];
    if (row[static_cast<size_t>(x)].ch.empty() && x > 0) --x;
    if (row[static_cast<size_t>(x)].ch.size() < 32) utf8::append(row[static_cast<size_t>(x)].ch, cp);
    dirty.insert(y);
    return;
  }
  const bool wrap = mode.contains(MODE_DECAWM);
  if (cursor.pending_wrap && wrap) {
    cursor.x = 0;
    index();
  }
  cursor.pending_wrap = false;
  if (width == 2 && cursor.x == columns - 1) {
    if (columns < 2) return;
    if (wrap) {
      clear_cells(cursor.y, cursor.x, columns);
      cursor.x = 0;
      index();
    } else {
      cursor.x = columns - 2;
    }
  }
  const int y = cursor.y;
  auto& row = buffer[static_cast<size_t>(y)];
  if (mode.contains(MODE_IRM)) {
    fix_wide_at(y, cursor.x);
    row.insert(row.begin() + cursor.x, static_cast<size_t>(width), blank_cell());
    row.resize(static_cast<size_t>(columns));
    if (starts_wide(row.back())) row.back() = blank_cell();
  }
  fix_wide_at(y, cursor.x);
  if (width == 2) fix_wide_at(y, cursor.x + 1);
  Cell& cell = row[static_cast<size_t>(cursor.x)];
  cell = cursor.attrs;
  cell.ch.clear();
  utf8::append(cell.ch, cp);
  if (width == 2) {
    Cell& right = row[static_cast<size_t>(cursor.x + 1)];
    right = cell;
    right.ch.clear();
  }
  last_printed_ = cp;
  dirty.insert(y);
  cursor.x += width;
  if (cursor.x >= columns) {
    cursor.x = columns - 1;
    cursor.pending_wrap = wrap;
  }
}

void Screen::repeat_last(int n) {
  if (last_printed_ == 0) return;
  n = clampi(n, 1, columns * lines);
  const char32_t cp = last_printed_;
  const Charset g0 = cursor.g0, g1 = cursor.g1;
  cursor.g0 = cursor.g1 = Charset::ascii;  // the stored character is already mapped
  for (int i = 0; i < n; ++i) draw(cp);
  cursor.g0 = g0;
  cursor.g1 = g1;
}

void Screen::backspace() {
  cursor.pending_wrap = false;
  if (cursor.x > 0) --cursor.x;
}

void Screen::tab() { tab_forward(1); }

void Screen::tab_forward(int n) {
  n = clampi(n, 1, columns);
  cursor.pending_wrap = false;
  for (int i = 0; i < n && cursor.x < columns - 1; ++i) {
    int x = cursor.x + 1;
    while (x < columns - 1 && !tabstops[static_cast<size_t>(x)]) ++x;
    cursor.x = x;
  }
}

void Screen::tab_back(int n) {
  n = clampi(n, 1, columns);
  cursor.pending_wrap = false;
  for (int i = 0; i < n && cursor.x > 0; ++i) {
    int x = cursor.x - 1;
    while (x > 0 && !tabstops[static_cast<size_t>(x)]) --x;
    cursor.x = x;
  }
}

void Screen::linefeed() {
  index();
  if (mode.contains(MODE_LNM)) carriage_return();
}

void Screen::carriage_return() {
  cursor.pending_wrap = false;
  cursor.x = 0;
}

void Screen::index() {
  cursor.pending_wrap = false;
  const int bottom = region_bottom();
  if (cursor.y == bottom) {
    scroll_region_up(region_top(), bottom, 1);
  } else if (cursor.y < lines - 1) {
    ++cursor.y;
  }
}

void Screen::reverse_index() {
  cursor.pending_wrap = false;
  const int top = region_top();
  if (cursor.y == top) {
    scroll_region_down(top, region_bottom(), 1);
  } else if (cursor.y > 0) {
    --cursor.y;
  }
}

void Screen::next_line() {
  index();
  carriage_return();
}

void Screen::set_tab_stop() {
  if (cursor.x < columns) tabstops[static_cast<size_t>(cursor.x)] = true;
}

void Screen::clear_tab_stop(int how) {
  if (how == 0) {
    tabstops[static_cast<size_t>(cursor.x)] = false;
  } else if (how == 3) {
    std::fill(tabstops.begin(), tabstops.end(), false);
  }
}

void Screen::scroll_region_up(int top, int bottom, int n) {
  n = clampi(n, 1, bottom - top + 1);
  auto first = buffer.begin() + top;
  auto last = buffer.begin() + bottom + 1;
  std::rotate(first, first + n, last);
  const Cell blank = blank_cell();
  for (int y = bottom - n + 1; y <= bottom; ++y) std::fill(buffer[static_cast<size_t>(y)].begin(), buffer[static_cast<size_t>(y)].end(), blank);
  for (int y = top; y <= bottom; ++y) dirty.insert(y);
}

void Screen::scroll_region_down(int top, int bottom, int n) {
  n = clampi(n, 1, bottom - top + 1);
  auto first = buffer.begin() + top;
  auto last = buffer.begin() + bottom + 1;
  std::rotate(first, last - n, last);
  const Cell blank = blank_cell();
  for (int y = top; y < top + n; ++y) std::fill(buffer[static_cast<size_t>(y)].begin(), buffer[static_cast<size_t>(y)].end(), blank);
  for (int y = top; y <= bottom; ++y) dirty.insert(y);
}

void Screen::scroll_up(int n) { scroll_region_up(region_top(), region_bottom(), n); }

void Screen::scroll_down(int n) { scroll_region_down(region_top(), region_bottom(), n); }

void Screen::cursor_up(int n) {
  n = clampi(n, 1, lines);
  const int top = cursor.y >= region_top() ? region_top() : 0;
  cursor.y = std::max(top, cursor.y - n);
  cursor.pending_wrap = false;
}

void Screen::cursor_down(int n) {
  n = clampi(n, 1, lines);
  const int bottom = cursor.y <= region_bottom() ? region_bottom() : lines - 1;
  cursor.y = std::min(bottom, cursor.y + n);
  cursor.pending_wrap = false;
}

void Screen::cursor_forward(int n) {
  n = clampi(n, 1, columns);
  cursor.x = std::min(columns - 1, cursor.x + n);
  cursor.pending_wrap = false;
}

void Screen::cursor_back(int n) {
  n = clampi(n, 1, columns);
  cursor.x = std::max(0, cursor.x - n);
  cursor.pending_wrap = false;
}

void Screen::cursor_next_line(int n) {
  cursor_down(n);
  cursor.x = 0;
}

void Screen::cursor_prev_line(int n) {
  cursor_up(n);
  cursor.x = 0;
}

void Screen::cursor_to_column(int col1) {
  cursor.x = clampi(col1 - 1, 0, columns - 1);
  cursor.pending_wrap = false;
}

void Screen::cursor_to_line(int line1) {
  int y = std::max(1, line1) - 1;
  if (cursor.origin) {
    y = std::min(y + region_top(), region_bottom());
  }
  cursor.y = clampi(y, 0, lines - 1);
  cursor.pending_wrap = false;
}

void Screen::cursor_position(int line1, int col1) {
  cursor_to_line(line1);
  cursor_to_column(col1);
}

// Erasing to the end while a wrap is pending leaves the last column: the
// cursor counts as past it.
void Screen::erase_in_display(int how) {
  if (how == 0) {
    if (!cursor.pending_wrap) clear_cells(cursor.y, cursor.x, columns);
    for (int y = cursor.y + 1; y < lines; ++y) clear_cells(y, 0, columns);
  } else if (how == 1) {
    cursor.pending_wrap = false;
    for (int y = 0; y < cursor.y; ++y) clear_cells(y, 0, columns);
    clear_cells(cursor.y, 0, cursor.x + 1);
  } else if (how == 2) {
    for (int y = 0; y < lines; ++y) clear_cells(y, 0, columns);
  }
}

void Screen::erase_in_line(int how) {
  if (how == 0) {
    if (!cursor.pending_wrap) clear_cells(cursor.y, cursor.x, columns);
  } else if (how == 1) {
    cursor.pending_wrap = false;
    clear_cells(cursor.y, 0, cursor.x + 1);
  } else if (how == 2) {
    clear_cells(cursor.y, 0, columns);
  }
}

void Screen::erase_characters(int n) {
  n = clampi(n, 1, columns);
  cursor.pending_wrap = false;
  clear_cells(cursor.y, cursor.x, cursor.x + n);
}

void Screen::insert_characters(int n) {
  n = clampi(n, 1, columns - cursor.x);
  cursor.pending_wrap = false;
  const int y = cursor.y;
  fix_wide_at(y, cursor.x);
  auto& row = buffer[static_cast<size_t>(y)];
  row.insert(row.begin() + cursor.x, static_cast<size_t>(n), blank_cell());
  row.resize(static_cast<size_t>(columns));
  if (starts_wide(row.back())) row.back() = blank_cell();
  dirty.insert(y);
}

void Screen::delete_characters(int n) {
  n = clampi(n, 1, columns - cursor.x);
  cursor.pending_wrap = false;
  const int y = cursor.y;
  fix_wide_at(y, cursor.x);
  fix_wide_at(y, cursor.x + n - 1);
  auto& row = buffer[static_cast<size_t>(y)];
  row.erase(row.begin() + cursor.x, row.begin() + cursor.x + n);
  row.resize(static_cast<size_t>(columns), blank_cell());
  dirty.insert(y);
}

void Screen::insert_lines(int n) {
  if (cursor.y < region_top() || cursor.y > region_bottom()) return;
  scroll_region_down(cursor.y, region_bottom(), clampi(n, 1, lines));
  cursor.x = 0;
  cursor.pending_wrap = false;
}

void Screen::delete_lines(int n) {
  if (cursor.y < region_top() || cursor.y > region_bottom()) return;
  scroll_region_up(cursor.y, region_bottom(), clampi(n, 1, lines));
  cursor.x = 0;
  cursor.pending_wrap = false;
}

void Screen::set_margins(int top1, int bottom1) {
  const int top = (top1 <= 0 ? 1 : top1) - 1;
  const int bottom = (bottom1 <= 0 ? lines : std::min(bottom1, lines)) - 1;
  if (top >= bottom) return;
  if (top == 0 && bottom == lines - 1) {
    margins.reset();
  } else {
    margins = Margins{top, bottom};
  }
  cursor.pending_wrap = false;
  cursor.x = 0;
  cursor.y = cursor.origin ? top : 0;
}

void Screen::select_graphic_rendition(const std::vector<int>& params, const std::vector<bool>& sub) {
  Cell& a = cursor.attrs;
  if (params.empty()) {
    a = Cell{};
    return;
  }
  const size_t n = params.size();
  // The colour given after 38 or 48, from index i (just past 38/48); returns the next index.
  auto extended = [&](size_t i, std::string& out) -> size_t {
    if (i >= n) return i;
    const bool colon = sub[i];
    if (params[i] == 5) {
      if (i + 1 < n) {
        if (params[i + 1] <= 255) out = indexed_color(params[i + 1]);
        return i + 2;
      }
      return i + 1;
    }
    if (params[i] == 2) {
      size_t j = i + 1;
      // With colons a colour-space number may come first (38:2::r:g:b).
      if (colon && j + 3 < n && sub[j + 3]) ++j;
      if (j + 2 < n) {
        out = hex6(std::min(params[j], 255), std::min(params[j + 1], 255), std::min(params[j + 2], 255));
        return j + 3;
      }
      return n;
    }
    return i + 1;
  };
  for (size_t i = 0; i < n; ++i) {
    const int p = params[i];
    // Sub-parameters that no rule above consumed belong to the parameter before them.
    if (sub[i]) continue;
    const bool has_sub = i + 1 < n && sub[i + 1];
    switch (p) {
      case 0: a = Cell{}; break;
      case 1: a.bold = true; break;
      case 3: a.italic = true; break;
      case 4: a.underline = !(has_sub && params[i + 1] == 0); break;
      case 7: a.reverse = true; break;
      case 9: a.strike = true; break;
      case 21: a.underline = true; break;
      case 22: a.bold = false; break;
      case 23: a.italic = false; break;
      case 24: a.underline = false; break;
      case 27: a.reverse = false; break;
      case 29: a.strike = false; break;
      case 38: i = extended(i + 1, a.fg) - 1; break;
      case 39: a.fg = "default"; break;
      case 48: i = extended(i + 1, a.bg) - 1; break;
      case 49: a.bg = "default"; break;
      default:
        if (p >= 30 && p <= 37) a.fg = BASE_NAMES[static_cast<size_t>(p - 30)];
        else if (p >= 40 && p <= 47) a.bg = BASE_NAMES[static_cast<size_t>(p - 40)];
        else if (p >= 90 && p <= 97) a.fg = std::string("bright") + BASE_NAMES[static_cast<size_t>(p - 90)];
        else if (p >= 100 && p <= 107) a.bg = std::string("bright") + BASE_NAMES[static_cast<size_t>(p - 100)];
        break;
    }
  }
}

void Screen::save_cursor() {
  saved_cursor = cursor;
  has_saved_cursor = true;
}

void Screen::restore_cursor() {
  if (has_saved_cursor) {
    const bool hidden = cursor.hidden;
    cursor = saved_cursor;
    cursor.hidden = hidden;
  } else {
    const bool hidden = cursor.hidden;
    cursor = Cursor{};
    cursor.hidden = hidden;
  }
  if (cursor.origin) mode.insert(MODE_DECOM);
  else mode.erase(MODE_DECOM);
  clamp_cursor();
}

void Screen::alignment_display() {
  for (auto& row : buffer) std::fill(row.begin(), row.end(), Cell{.ch = "E"});
  margins.reset();
  cursor.x = cursor.y = 0;
  cursor.pending_wrap = false;
  mark_all_dirty();
}

void Screen::designate_charset(int slot, Charset cs) {
  (slot == 0 ? cursor.g0 : cursor.g1) = cs;
}

void Screen::set_mode(const std::vector<int>& modes, bool is_private) {
  for (int m : modes) {
    const int key = is_private ? (m | PRIVATE_MODE) : m;
    mode.insert(key);
    if (key == MODE_DECOM) {
      cursor.origin = true;
      cursor.x = 0;
      cursor.y = region_top();
      cursor.pending_wrap = false;
    } else if (key == MODE_DECTCEM) {
      cursor.hidden = false;
    } else if (key == MODE_SAVE_CURSOR) {
      save_cursor();
    }
  }
}

void Screen::reset_mode(const std::vector<int>& modes, bool is_private) {
  for (int m : modes) {
    const int key = is_private ? (m | PRIVATE_MODE) : m;
    mode.erase(key);
    if (key == MODE_DECOM) {
      cursor.origin = false;
      cursor.x = cursor.y = 0;
      cursor.pending_wrap = false;
    } else if (key == MODE_DECTCEM) {
      cursor.hidden = true;
    } else if (key == MODE_DECAWM) {
      cursor.pending_wrap = false;
    } else if (key == MODE_SAVE_CURSOR) {
      restore_cursor();
    }
  }
}

void Screen::write_process_input(const std::string&) {}

void Screen::report_device_status(int what, bool is_private) {
  if (is_private) return;
  if (what == 5) {
    write_process_input("\x1b[0n");
  } else if (what == 6) {
    int y = cursor.y;
    if (cursor.origin) y -= region_top();
    write_process_input("\x1b[" + std::to_string(y + 1) + ";" + std::to_string(cursor.x + 1) + "R");
  }
}

void Screen::report_device_attributes(int kind) {
  if (kind == 0) {
    write_process_input("\x1b[?62;22c");
  } else if (kind == '>') {
    write_process_input("\x1b[>1;10;0c");
  }
}

}  // namespace pelbo::vt
