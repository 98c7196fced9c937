#include "vt/vt_emulator.h"

#include <algorithm>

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

void VTScreen::index() {
  const int top = margins ? margins->top : 0;
  const int bottom = margins ? margins->bottom : lines - 1;
  if (!alt && top == 0 && cursor.y == bottom) scrolled.push_back(buffer[0]);
  vt::Screen::index();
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
  vt::Screen::reset();
}

// ---- VTEmulator ----

VTEmulator::VTEmulator(int cols, int rows, ReplyFn on_reply)
    : screen_(cols, rows, std::move(on_reply)), stream_(&screen_) {}

void VTEmulator::feed(std::string_view text) {
  if (!text.empty()) stream_.feed(text);
}

void VTEmulator::resize(int cols, int rows) {
  screen_.resize(std::clamp(rows, 2, 400), std::clamp(cols, 2, 500));
}

std::vector<int> VTEmulator::take_dirty() {
  std::vector<int> out;
  for (int y : screen_.dirty)
    if (y >= 0 && y < screen_.lines) out.push_back(y);
  screen_.dirty.clear();
  return out;
}

std::vector<VTRow> VTEmulator::take_scrolled() { return std::exchange(screen_.scrolled, {}); }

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

std::vector<StyleRun> cells_to_runs(const std::vector<VTCell>& cells, int keep) {
  size_t end = cells.size();
  const size_t kept = static_cast<size_t>(std::max(0, keep));
  while (end > kept && end > 0) {
    const VTCell& c = cells[end - 1];
    const bool blank = (c.ch == " " || c.ch.empty()) && c.bg == "default" && !c.reverse;
    if (!blank) break;
    --end;
  }
  std::vector<StyleRun> runs;
  for (size_t i = 0; i < end; ++i) {
    const VTCell& c = cells[i];
    if (c.ch.empty()) continue;
    CellStyle style = cell_style(c);
    if (!runs.empty() && runs.back().style == style) {
      runs.back().text += c.ch;
    } else {
      runs.push_back({c.ch, std::move(style)});
    }
  }
  return runs;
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
