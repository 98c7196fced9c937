// The terminal model behind the live shell: a screen with an alternate screen
// and a scrollback capture, the emulator that feeds it, and the pure helpers
// that turn rows into styled runs and colour names into screen colours.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vt/vt_screen.h"
#include "vt/vt_stream.h"

namespace pelbo {

using VTCell = vt::Cell;
using VTRow = vt::Row;

constexpr int SCROLLBACK_MAX = 5000;
constexpr std::array<int, 3> ALT_SCREEN_MODES = {47, 1047, 1049};
constexpr std::array<std::string_view, 8> ANSI_NAMES = {"black", "red",     "green", "brown",
                                                        "blue",  "magenta", "cyan",  "white"};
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

class VTScreen : public vt::Screen {
 public:
  VTScreen(int columns, int lines, ReplyFn on_reply = nullptr);

  bool alt = false;
  std::vector<VTRow> scrolled;
  ReplyFn on_reply;

  void index() override;
  void set_mode(const std::vector<int>& modes, bool is_private) override;
  void reset_mode(const std::vector<int>& modes, bool is_private) override;
  void write_process_input(const std::string& text) override;
  void reset() override;

 private:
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
  VTCursor cursor() const { return {screen_.cursor.x, screen_.cursor.y, screen_.cursor.hidden}; }

  void feed(std::string_view text);
  void resize(int cols, int rows);
  std::vector<int> take_dirty();
  std::vector<VTRow> take_scrolled();
  std::vector<StyleRun> row_runs(int y, int keep = 0) const;

  const VTScreen& screen() const { return screen_; }

 private:
  VTScreen screen_;
  vt::Stream stream_;
};

CellStyle cell_style(const VTCell& cell);
std::vector<StyleRun> cells_to_runs(const std::vector<VTCell>& cells, int keep = 0);
std::string color_hex(std::string_view name, std::string_view fallback);
std::pair<std::string, std::string> style_colors(const CellStyle& style, std::string_view fg,
                                                 std::string_view bg);

}  // namespace pelbo
