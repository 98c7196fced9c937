#include "vt/vt_emulator.h"

#include <algorithm>

#include "base/utf8.h"

namespace pelbo {

namespace {

bool is_alt_request(const std::vector<int>& modes, bool is_private) {
  if (!is_private) return false;
  return std::any_of(modes.begin(), modes.end(), [](int m) {
    return std::find(ALT_SCREEN_MODES.begin(), ALT_SCREEN_MODES.end(), m) != ALT_SCREEN_MODES.end();
  });
}

bool is_hex6(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

// ---- VTScreen ----

VTScreen::VTScreen(int columns, int lines, ReplyFn reply)
    : vt::Screen(columns, lines), on_reply(std::move(reply)) {}

void VTScreen::capture(const VTRow& row) {
  scrollback_.push_back(cells_to_runs(row, 0));
  if (scrollback_.size() > static_cast<size_t>(SCROLLBACK_MAX)) scrollback_.pop_front();
  fresh_ = std::min(fresh_ + 1, scrollback_.size());
}

ScrollbackChange VTScreen::take_scrolled() {
  ScrollbackChange change;
  change.pulled = std::exchange(pulled_, 0);
  change.rows.assign(scrollback_.end() - static_cast<std::ptrdiff_t>(fresh_), scrollback_.end());
  fresh_ = 0;
  return change;
}

void VTScreen::clear_scrollback() {
  scrollback_.clear();
  fresh_ = 0;
  pulled_ = 0;
}

void VTScreen::owe(bool pulled, int rows) {
  if (rows <= 0) return;
  if (!owed_.empty() && owed_.back().first == pulled) owed_.back().second += rows;
  else owed_.emplace_back(pulled, rows);
}

void VTScreen::index() {
  const int top = margins ? margins->top : 0;
  const int bottom = margins ? margins->bottom : lines - 1;
  if (!alt && top == 0 && cursor.y == bottom) {
    capture(buffer[0]);
    // Output moved on: what shrinking took is no longer owed back.
    owed_.clear();
  }
  vt::Screen::index();
}

int VTScreen::blank_rows_below_cursor() const {
  int n = 0;
  for (int y = lines - 1; y > cursor.y && cells_to_runs(buffer[static_cast<size_t>(y)], 0).empty(); --y) ++n;
  return n;
}

void VTScreen::resize(int new_lines, int new_columns) {
  new_lines = std::max(1, new_lines);
  new_columns = std::max(1, new_columns);
  if (alt) {  // the alternate screen keeps no scrollback
    vt::Screen::resize(new_lines, new_columns);
    return;
  }
  if (new_lines == lines && new_columns == columns) return;
  if (new_lines < lines) {
    // Blank rows below the cursor go first, then rows above it (to the
    // scrollback), then rows below it that still do not fit.
    const int cut = lines - new_lines;
    const int blank = std::min(cut, blank_rows_below_cursor());
    const int up = std::min(cut - blank, cursor.y);
    for (int y = 0; y < up; ++y) capture(buffer[static_cast<size_t>(y)]);
    drop_rows(up, cut - up);
    owe(false, blank);
    owe(true, up);
    owe(false, cut - blank - up);
    set_columns(new_columns);
  } else {
    set_columns(new_columns);
    // Undone newest first: rows sent up come back from the scrollback, cut
    // rows come back blank at the bottom; beyond that, rows come from the
    // scrollback as far as it has them.
    int grow = new_lines - lines;
    int back = 0;
    while (grow > 0 && !owed_.empty()) {
      auto& [pulled, rows] = owed_.back();
      const int n = std::min(grow, rows);
      if (pulled) back += n;
      grow -= n;
      if ((rows -= n) == 0) owed_.pop_back();
    }
    back = std::min(back + grow, static_cast<int>(scrollback_.size()));
    const int blank = new_lines - lines - back;
    std::vector<VTRow> rows;
    for (int i = 0; i < back; ++i) {
      rows.push_back(runs_to_cells(scrollback_.back(), columns));
      scrollback_.pop_back();
      if (fresh_ > 0) --fresh_;  // the owner never saw it
      else ++pulled_;
    }
    drop_rows(0, -blank);
    buffer.insert(buffer.begin(), std::make_move_iterator(rows.rbegin()), std::make_move_iterator(rows.rend()));
    lines = static_cast<int>(buffer.size());
    cursor.y += back;
    saved_cursor.y += back;
  }
  finish_resize();
}

bool VTScreen::burst_ready() const { return !alt && !margins && cursor.single_shift < 0; }

void VTScreen::skip_burst() {
  for (auto& row : buffer) std::fill(row.begin(), row.end(), VTCell{});
  scrollback_.clear();
  fresh_ = 0;
  owed_.clear();
  cursor.x = 0;
  cursor.y = lines - 1;
  cursor.pending_wrap = false;
  forget_last();
  mark_all_dirty();
}

std::optional<bool> VTScreen::mode_state(int key) const {
  for (int m : ALT_SCREEN_MODES)
    if (key == (m | vt::PRIVATE_MODE)) return alt;
  return vt::Screen::mode_state(key);
}

void VTScreen::set_mode(const std::vector<int>& modes, bool is_private) {
  vt::Screen::set_mode(modes, is_private);
  if (!is_alt_request(modes, is_private) || alt) return;
  saved_main_ = SavedMain{std::move(buffer), cursor, margins, lines, columns};
  alt = true;
  buffer = blank_buffer();
  cursor = vt::Cursor{};
  margins.reset();
  mark_all_dirty();
}

void VTScreen::reset_mode(const std::vector<int>& modes, bool is_private) {
  vt::Screen::reset_mode(modes, is_private);
  if (!is_alt_request(modes, is_private) || !alt || !saved_main_) return;
  SavedMain main = std::move(*saved_main_);
  saved_main_.reset();
  const int now_lines = lines;
  const int now_columns = columns;
  buffer = std::move(main.buffer);
  cursor = main.cursor;
  margins = main.margins;
  lines = main.lines;
  columns = main.columns;
  alt = false;
  // The main screen takes on a size set while the alternate one was shown.
  resize(now_lines, now_columns);
  cursor.x = std::clamp(cursor.x, 0, columns - 1);
  cursor.y = std::clamp(cursor.y, 0, lines - 1);
  mark_all_dirty();
}

void VTScreen::write_process_input(const std::string& text) {
  if (on_reply) on_reply(text);
}

void VTScreen::reset() {
  alt = false;
  saved_main_.reset();
  owed_.clear();
  vt::Screen::reset();
}

// ---- VTEmulator ----

VTEmulator::VTEmulator(int cols, int rows, ReplyFn on_reply)
    : screen_(cols, rows, std::move(on_reply)), stream_(&screen_) {}

void VTEmulator::feed(std::string_view text) {
  // Long plain output: what cannot survive is passed over (see vt_burst.h).
  const size_t worth = 2 * static_cast<size_t>(SCROLLBACK_MAX + screen_.lines + 1);
  while (skip_bursts && text.size() >= worth && stream_.at_rest() && screen_.burst_ready()) {
    size_t plain_end = 0;
    if (const auto skip = vt::burst_skip(text, screen_.lines, SCROLLBACK_MAX, plain_end)) {
      screen_.skip_burst();
      // Only the attributes of the part passed over live on.
      for (size_t at = skip->sgr_from; at < skip->resume;) {
        const size_t esc = text.find('\x1b', at);
        if (esc >= skip->resume) break;
        const size_t final_at = text.find_first_of("mK", esc);
        if (final_at == std::string_view::npos) break;
        if (text[final_at] == 'm') stream_.feed(text.substr(esc, final_at + 1 - esc));
        at = final_at + 1;
      }
      text.remove_prefix(skip->resume);
      plain_end -= skip->resume;
      passed_over_ += skip->resume;
    }
    // The plain part and whatever ends it are parsed; then look again.
    const size_t upto = std::min(text.size(), plain_end + 64);
    stream_.feed(text.substr(0, upto));
    text.remove_prefix(upto);
  }
  if (!text.empty()) stream_.feed(text);
}

void VTEmulator::resize(int cols, int rows) {
  screen_.resize(std::clamp(rows, 2, 400), std::clamp(cols, 2, 500));
}

std::vector<int> VTEmulator::take_dirty() {
  std::vector<int> out;
  for (int y : screen_.dirty.sorted())
    if (y < screen_.lines) out.push_back(y);
  screen_.dirty.clear();
  return out;
}

std::vector<StyleRun> VTEmulator::row_runs(int y, int keep) const {
  if (y < 0 || y >= screen_.lines) return {};
  return cells_to_runs(screen_.buffer[static_cast<size_t>(y)], keep);
}

// ---- runs and colours ----

CellStyle cell_style(const VTCell& c) {
  int flags = 0;
  if (c.bold) flags |= BOLD;
  if (c.italic) flags |= ITALIC;
  if (c.underline) flags |= UNDERLINE;
  if (c.strike) flags |= STRIKE;
  if (c.reverse) flags |= REVERSE;
  return {c.fg, c.bg, flags};
}

namespace {

bool default_color(const std::string& name) { return name.size() == 7 && name == "default"; }

// Drawn the same way: colours and flags alike.
bool same_look(const VTCell& a, const VTCell& b) {
  return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strike == b.strike &&
         a.reverse == b.reverse && a.fg == b.fg && a.bg == b.bg;
}

}  // namespace

std::vector<StyleRun> cells_to_runs(const std::vector<VTCell>& cells, int keep) {
  size_t end = cells.size();
  const size_t kept = static_cast<size_t>(std::max(0, keep));
  while (end > kept && end > 0) {
    const VTCell& c = cells[end - 1];
    const bool blank = (c.ch.empty() || (c.ch.size() == 1 && c.ch[0] == ' ')) && !c.reverse && default_color(c.bg);
    if (!blank) break;
    --end;
  }
  std::vector<StyleRun> runs;
  const VTCell* look = nullptr;  // the first cell of the last run
  for (size_t i = 0; i < end; ++i) {
    const VTCell& c = cells[i];
    if (c.ch.empty()) continue;
    if (look && same_look(*look, c)) {
      runs.back().text += c.ch;
    } else {
      runs.push_back({c.ch, cell_style(c)});
      look = &c;
    }
  }
  return runs;
}

VTRow runs_to_cells(const std::vector<StyleRun>& runs, int columns) {
  VTRow row(static_cast<size_t>(std::max(0, columns)));
  int x = 0;
  for (const StyleRun& run : runs) {
    VTCell look;
    look.fg = run.style.fg;
    look.bg = run.style.bg;
    look.bold = run.style.flags & BOLD;
    look.italic = run.style.flags & ITALIC;
    look.underline = run.style.flags & UNDERLINE;
    look.strike = run.style.flags & STRIKE;
    look.reverse = run.style.flags & REVERSE;
    for (char32_t cp : utf8::decode(run.text)) {
      const int width = vt::char_width(cp);
      if (width == 0) {  // a mark of the character before
        if (x > 0) {
          int at = x - 1;
          if (row[static_cast<size_t>(at)].ch.empty() && at > 0) --at;
          utf8::append(row[static_cast<size_t>(at)].ch, cp);
        }
        continue;
      }
      if (x + width > columns) return row;
      VTCell& cell = row[static_cast<size_t>(x)];
      cell = look;
      cell.ch.clear();
      utf8::append(cell.ch, cp);
      if (width == 2) {
        row[static_cast<size_t>(x + 1)] = cell;
        row[static_cast<size_t>(x + 1)].ch.clear();
      }
      x += width;
    }
  }
  return row;
}

std::string color_hex(std::string_view name, std::string_view fallback) {
  if (name.empty() || name == "default") return std::string(fallback);
  for (const auto& [n, colour] : ANSI_PALETTE)
    if (n == name) return std::string(colour);
  if (is_hex6(name)) {
    std::string out = "#";
    for (char c : name) out.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  }
  return std::string(fallback);
}

std::pair<std::string, std::string> style_colors(const CellStyle& style, std::string_view fg,
                                                 std::string_view bg) {
  std::string fg_name = style.fg;
  if (style.flags & BOLD &&
      std::find(ANSI_NAMES.begin(), ANSI_NAMES.end(), fg_name) != ANSI_NAMES.end()) {
    fg_name = "bright" + fg_name;
  }
  std::string f = color_hex(fg_name, fg);
  std::string b = color_hex(style.bg, bg);
  if (style.flags & REVERSE) std::swap(f, b);
  return {std::move(f), std::move(b)};
}

}  // namespace pelbo
