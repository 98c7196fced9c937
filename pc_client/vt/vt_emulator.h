// The terminal model behind the live shell: a screen with an alternate screen
// and a scrollback capture, the emulator that feeds it, and the pure helpers
// that turn rows into styled runs and colour names into screen colours.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vt/vt_burst.h"
#include "vt/vt_screen.h"
#include "vt/vt_stream.h"

namespace pelbo {

using VTCell = vt::Cell;
using VTRow = vt::Row;

constexpr int SCROLLBACK_MAX = 5000;
constexpr std::array<int, 3> ALT_SCREEN_MODES = {47, 1047, 1049};
constexpr std::array<std::string_view, 8> ANSI_NAMES = vt::BASE_COLORS;
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> ANSI_PALETTE = {{
    {"black", "#4B5563"},   {"brightblack", "#6B7280"},   {"red", "#F87171"},
    {"brightred", "#FCA5A5"}, {"green", "#34D399"},       {"brightgreen", "#6EE7B7"},
    {"brown", "#FBBF24"},   {"brightbrown", "#FDE68A"},   {"blue", "#60A5FA"},
    {"brightblue", "#93C5FD"}, {"magenta", "#C084FC"},    {"brightmagenta", "#D8B4FE"},
    {"cyan", "#22D3EE"},    {"brightcyan", "#67E8F9"},    {"white", "#E2E8F0"},
    {"brightwhite", "#FFFFFF"},
}};

// Cell style flags.
constexpr int BOLD = 1;
constexpr int ITALIC = 2;
constexpr int UNDERLINE = 4;
constexpr int STRIKE = 8;
constexpr int REVERSE = 16;

struct CellStyle {
  std::string fg = "default";
  std::string bg = "default";
  int flags = 0;
  bool operator==(const CellStyle&) const = default;
};

struct StyleRun {
  std::string text;
  CellStyle style;
  bool operator==(const StyleRun&) const = default;
};

using ReplyFn = std::function<void(const std::string&)>;

// One row of the scrollback: its runs, as cells_to_runs gives them.
using ScrollbackRow = std::vector<StyleRun>;

// What changed in the scrollback since the owner last looked, in this
// order: its newest `pulled` rows went back onto a taller screen, then
// `rows` were added, oldest first (at most SCROLLBACK_MAX: older ones are
// gone already).
struct ScrollbackChange {
  int pulled = 0;
  std::vector<ScrollbackRow> rows;
};

class VTScreen : public vt::Screen {
 public:
  VTScreen(int columns, int lines, ReplyFn on_reply = nullptr);

  bool alt = false;
  ReplyFn on_reply;

  // The main screen's rows that left its top, oldest first, as many as
  // SCROLLBACK_MAX.
  const std::deque<ScrollbackRow>& scrollback() const { return scrollback_; }
  ScrollbackChange take_scrolled();
  void clear_scrollback();

  void index() override;
  void set_mode(const std::vector<int>& modes, bool is_private) override;
  void reset_mode(const std::vector<int>& modes, bool is_private) override;
  void write_process_input(const std::string& text) override;
  void reset() override;
  // On the main screen, rows that leave the top go to the scrollback as if
  // they had scrolled, after the blank rows below the cursor; a taller
  // screen first takes back what shrinking took, then pulls rows back from
  // the scrollback above the live rows.
  void resize(int new_lines, int new_columns) override;

  // Whether plain output may be passed over now (see vt_burst.h), and the
  // state that passing over leaves: every row and the scrollback doomed,
  // the cursor at the start of the bottom row.
  bool burst_ready() const;
  void skip_burst();

 protected:
  std::optional<bool> mode_state(int key) const override;

 private:
  void capture(const VTRow& row);
  int blank_rows_below_cursor() const;

  std::deque<ScrollbackRow> scrollback_;
  size_t fresh_ = 0;   // newest scrollback rows the owner has not taken
  int pulled_ = 0;     // rows taken back that the owner had taken already
  // What shrinking did, row by row, newest last, for growing to undo first:
  // (true, n) n top rows went to the scrollback, (false, n) n bottom rows
  // were cut. Output that scrolls the screen clears it.
  std::vector<std::pair<bool, int>> owed_;
  void owe(bool pulled, int rows);

  struct SavedMain {
    vt::Buffer buffer;
    vt::Cursor cursor;
    std::optional<vt::Margins> margins;
    int lines = 0;
    int columns = 0;
  };
  std::optional<SavedMain> saved_main_;
};

struct VTCursor {
  int x = 0;
  int y = 0;
  bool hidden = false;
  bool operator==(const VTCursor&) const = default;
};

class VTEmulator {
 public:
  explicit VTEmulator(int cols = 80, int rows = 24, ReplyFn on_reply = nullptr);
  VTEmulator(const VTEmulator&) = delete;
  VTEmulator& operator=(const VTEmulator&) = delete;

  int cols() const { return screen_.columns; }
  int rows() const { return screen_.lines; }
  bool alt() const { return screen_.alt; }
  bool app_cursor() const { return screen_.mode.contains(vt::MODE_DECCKM); }
  bool bracketed_paste() const { return screen_.mode.contains(vt::MODE_BRACKETED_PASTE); }
  // DECSCNM: the host asked for the screen in reverse video.
  bool reverse_screen() const { return screen_.mode.contains(vt::MODE_DECSCNM); }
  VTCursor cursor() const { return {screen_.cursor.x, screen_.cursor.y, screen_.cursor.hidden}; }

  void feed(std::string_view text);
  void resize(int cols, int rows);
  std::vector<int> take_dirty();
  ScrollbackChange take_scrolled() { return screen_.take_scrolled(); }
  void clear_scrollback() { screen_.clear_scrollback(); }
  std::vector<StyleRun> row_runs(int y, int keep = 0) const;

  const VTScreen& screen() const { return screen_; }
  // Whether long bursts of plain output may be passed over (tests compare),
  // and how many bytes were.
  bool skip_bursts = true;
  size_t passed_over() const { return passed_over_; }

 private:
  VTScreen screen_;
  vt::Stream stream_;
  size_t passed_over_ = 0;
};

CellStyle cell_style(const VTCell& cell);
std::vector<StyleRun> cells_to_runs(const std::vector<VTCell>& cells, int keep = 0);
// The cells of `columns` columns that draw as the runs (the inverse of
// cells_to_runs, up to the blanks it drops).
VTRow runs_to_cells(const std::vector<StyleRun>& runs, int columns);
std::string color_hex(std::string_view name, std::string_view fallback);
std::pair<std::string, std::string> style_colors(const CellStyle& style, std::string_view fg,
                                                 std::string_view bg);

}  // namespace pelbo
