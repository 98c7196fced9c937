#include "vt/vt_screen.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace pelbo::vt {

namespace {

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
  if (n < 8) return std::string(BASE_COLORS[static_cast<size_t>(n)]);
  if (n < 16) return "bright" + std::string(BASE_COLORS[static_cast<size_t>(n - 8)]);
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

char32_t map_charset(Charset cs, char32_t cp) {
  switch (cs) {
    case Charset::dec_graphics: return dec_graphic(cp);
    case Charset::uk: return cp == '#' ? 0x00A3 : cp;
    case Charset::ascii: break;
  }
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
  cursor_style = CURSOR_STYLE_DEFAULT;
  last_printed_.clear();
  dirty.clear();
  mark_all_dirty();
}

void Screen::soft_reset() {
  cursor.attrs = Cell{};
  cursor.hidden = false;
  cursor.origin = false;
  cursor.pending_wrap = false;
  cursor.g = {};
  cursor.gl = 0;
  cursor.single_shift = -1;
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
    drop_rows(drop_top, lines - new_lines - drop_top);
    set_columns(new_columns);
  } else {
    set_columns(new_columns);
    drop_rows(0, lines - new_lines);
  }
  finish_resize();
}

void Screen::drop_rows(int from_top, int from_bottom) {
  if (from_bottom < 0) {
    buffer.resize(buffer.size() + static_cast<size_t>(-from_bottom), blank_row());
  } else {
    buffer.erase(buffer.end() - from_bottom, buffer.end());
  }
  buffer.erase(buffer.begin(), buffer.begin() + from_top);
  lines = static_cast<int>(buffer.size());
  cursor.y -= from_top;
  saved_cursor.y -= from_top;
}

void Screen::set_columns(int new_columns) {
  if (new_columns == columns) return;
  for (auto& row : buffer) {
    row.resize(static_cast<size_t>(new_columns), Cell{});
    // A wide character cut in half at the new edge leaves a blank.
    if (new_columns < columns && starts_wide(row.back())) row.back() = Cell{};
  }
  if (new_columns > columns && cursor.pending_wrap && cursor.x == columns - 1) {
    // The line filled the old last column: the next character goes into the new one.
    cursor.x = columns;
    cursor.pending_wrap = false;
  } else if (cursor.x >= new_columns) {
    cursor.x = new_columns - 1;  // a wrap still pending stays pending
  }
  const int old_columns = columns;
  columns = new_columns;
  tabstops.resize(static_cast<size_t>(columns), false);
  if (columns > old_columns) default_tabstops(old_columns);
}

void Screen::finish_resize() {
  margins.reset();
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
  int slot = cursor.gl;
  if (cursor.single_shift >= 0) {
    slot = cursor.single_shift;
    cursor.single_shift = -1;
  }
  cp = map_charset(cursor.g[static_cast<size_t>(slot)], cp);
  const int width = cp >= 0x20 && cp < 0x7F ? 1 : char_width(cp);
  if (width == 0) {
    // A combining mark joins the character before the cursor.
    int x = cursor.pending_wrap ? cursor.x : cursor.x - 1;
    int y = cursor.y;
    if (x < 0) return;
    auto& row = buffer[static_cast<size_t>(y)];
    if (row[static_cast<size_t>(x)].ch.empty() && x > 0) --x;
    if (row[static_cast<size_t>(x)].ch.size() < 32) utf8::append(row[static_cast<size_t>(x)].ch, cp);
    if (!last_printed_.empty() && last_printed_.size() < 32) utf8::append(last_printed_, cp);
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
  last_printed_ = cell.ch;
  dirty.insert(y);
  cursor.x += width;
  if (cursor.x >= columns) {
    cursor.x = columns - 1;
    cursor.pending_wrap = wrap;
  }
}

void Screen::draw_ascii(std::string_view text) {
  if (text.empty()) return;
  if (cursor.single_shift >= 0 || cursor.g[static_cast<size_t>(cursor.gl)] != Charset::ascii ||
      mode.contains(MODE_IRM)) {
    for (char c : text) draw(static_cast<unsigned char>(c));
    return;
  }
  // As one draw per character: each takes one cell, and the row wraps when full.
  const bool wrap = mode.contains(MODE_DECAWM);
  size_t at = 0;
  while (at < text.size()) {
    if (cursor.pending_wrap && wrap) {
      cursor.x = 0;
      index();
    }
    cursor.pending_wrap = false;
    if (!wrap && cursor.x == columns - 1 && text.size() - at > 1) at = text.size() - 1;  // each overwrites the last column
    const int y = cursor.y;
    const int n = static_cast<int>(std::min(text.size() - at, static_cast<size_t>(columns - cursor.x)));
    fix_wide_at(y, cursor.x);
    fix_wide_at(y, cursor.x + n - 1);
    auto cell = buffer[static_cast<size_t>(y)].begin() + cursor.x;
    for (int i = 0; i < n; ++i, ++cell) {
      *cell = cursor.attrs;
      cell->ch.assign(1, text[at + static_cast<size_t>(i)]);
    }
    dirty.insert(y);
    at += static_cast<size_t>(n);
    cursor.x += n;
    if (cursor.x >= columns) {
      cursor.x = columns - 1;
      cursor.pending_wrap = wrap;
    }
  }
  last_printed_.assign(1, text.back());
}

void Screen::repeat_last(int n) {
  if (last_printed_.empty()) return;
  n = clampi(n, 1, REPEAT_MAX);
  const std::u32string character = utf8::decode(last_printed_);
  // The stored character is already mapped through its character set.
  const auto sets = cursor.g;
  const int gl = cursor.gl;
  cursor.g = {};
  cursor.gl = 0;
  cursor.single_shift = -1;
  for (int i = 0; i < n; ++i)
    for (char32_t cp : character) draw(cp);
  cursor.g = sets;
  cursor.gl = gl;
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
        if (p >= 30 && p <= 37) a.fg = BASE_COLORS[static_cast<size_t>(p - 30)];
        else if (p >= 40 && p <= 47) a.bg = BASE_COLORS[static_cast<size_t>(p - 40)];
        else if (p >= 90 && p <= 97) a.fg = "bright" + std::string(BASE_COLORS[static_cast<size_t>(p - 90)]);
        else if (p >= 100 && p <= 107) a.bg = "bright" + std::string(BASE_COLORS[static_cast<size_t>(p - 100)]);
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
  if (slot >= 0 && slot < 4) cursor.g[static_cast<size_t>(slot)] = cs;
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

}  // namespace pelbo::vt
