// The Processes page's list on one Tk canvas: a row of name, PID, CPU and
// memory for each process, with a rounded "End task" pill, under a header
// canvas of column titles. Row slots are made once and reused: a refresh
// writes only the texts and colours that changed, and rows no longer needed
// are hidden, never destroyed. The two pills are shared images with plain
// text on top. Window thread only.
//
// The columns, the cells of a row and the hit test are pure functions, so
// they are checked without a display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/scroll.h"
#include "base/json.h"

namespace pelbo {

class PelboDesktopApp;

// Lengths of the table in device pixels, from the logical ones through `px`.
struct TableMetrics {
  int row_h = 36, btn_w = 84, btn_h = 26;
  int pill_edge = 10, mem_gap = 22, cpu_w = 96, pid_w = 80, name_x = 14, name_min = 60, name_gap = 64;
  int rule_side = 12, header_h = 30, empty_top = 28;
  static TableMetrics scaled(const std::function<int(double)>& px);
};

// Where the columns go on a canvas `width` pixels wide: the PID, CPU and
// memory columns by their right edges, the name by its left edge, the pill
// by its centre.
struct ProcessColumns {
  int pill_right = 0, pill_center = 0, mem = 0, cpu = 0, pid = 0, name = 0, name_w = 0;
  bool operator==(const ProcessColumns&) const = default;
};
ProcessColumns process_columns(const TableMetrics& m, int width);

// What the pointer is over: a row (-1 for none) and whether on its pill.
struct ProcessHit {
  int row = -1;
  bool on_pill = false;
  bool operator==(const ProcessHit&) const = default;
};
// The hit at canvas position (x, y) (y in the scrolled canvas's terms) over
// `count` rows; never on a pill before the columns are known.
ProcessHit process_hit(const TableMetrics& m, const std::optional<ProcessColumns>& columns, double x, double y,
                       int count);

// The texts of one row before the name is fitted, and the CPU's colour.
struct ProcessCells {
  std::string name, pid, cpu, mem, cpu_color;
  bool operator==(const ProcessCells&) const = default;
};
ProcessCells process_cells(const Json& row);
// RED from 50 % up, AMBER from 20 % up, else TEXT.
std::string cpu_color(double cpu);

inline constexpr const char* NO_PROCESSES_TEXT = "No processes.";
inline constexpr const char* LOADING_PROCESSES_TEXT = "Loading processes…";

class ProcessTable {
 public:
  static constexpr bool is_scroll_area = true;
  // The fitted names kept before the cache starts again.
  static constexpr std::size_t NAME_CACHE_MAX = 2000;

  // The table canvas, its header canvas and its scrollbar in `master`,
  // none of them placed; the page places all three (and the scrollbar by
  // grid, hidden until needed).
  ProcessTable(const std::string& master, PelboDesktopApp& app, std::function<void(const Json& row)> on_end_task);
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  std::string canvas;
  std::string header;
  ThinScrollbar scrollbar;

  // Shows `rows` (ProcessRow records) in order; `empty_text` shows while
  // the list is empty.
  void set_rows(const Json& rows, const std::string& empty_text = NO_PROCESSES_TEXT);
  void scroll_pixels(int pixels);

  // The pointer's events, in the canvas's window coordinates.
  void motion(int x, int y);
  void leave();
  void click(int x, int y);
  // The layout for the canvas's present size (its <Configure> handler).
  void layout();

  // For the page's tests.
  struct Slot {
    std::map<std::string, std::string> items;  // item key -> canvas id
    std::string name, pid, cpu, mem, color;    // last written
    bool shown = false;
  };
  const Json& rows() const;
  const std::vector<Slot>& slots() const;
  std::optional<ProcessColumns> columns() const;
  ProcessHit hover() const;
  bool scrollbar_shown() const;
  std::size_t cached_names() const;
  // The number of canvas writes of row texts, colours and states so far.
  long long writes() const;
  std::string empty_item() const;
  const TableMetrics& metrics() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
