// The Processes tab without the toolkit: the top processes by memory or
// CPU as the server agent lists them, the read state (an answer for an
// order no longer chosen is dropped), and the cells and texts shown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "app_window/server/server_format.h"
#include "base/json.h"

namespace pelbo {

inline constexpr int SERVER_PROCESS_ROWS = 15;

// The six cells of a row (PID, NAME, USER, CPU, MEMORY, COMMAND) and the CPU cell's colour.
struct ServerProcCells {
  std::array<std::string, 6> text;
  std::string cpu_color;
};
ServerProcCells server_proc_cells(const Json& row);
// RED from 50 %, AMBER from 20 %, else SOFT.
std::string process_cpu_color(const Json& cpu);

class ProcsModel {
 public:
  Json rows = Json::array();  // at most SERVER_PROCESS_ROWS objects
  std::string sort = "memory";
  bool busy = false;
  double at = FAR_PAST;
  std::optional<double> ok_at;
  std::string error;

  // "CPU" chooses "cpu", anything else "memory".
  void sort_changed(const std::string& label);
  // Starts a read at monotonic time `mono`: the payload of list_processes.
  Json begin(double mono);
  // An answer for `for_sort`; false when it was dropped.
  bool done(const std::string& for_sort, const Json& res, double now);

  // The table's first-row line while no rows are held; empty with rows.
  std::string table_line() const;
  // The status line's text and colour at wall-clock `now`.
  std::pair<std::string, std::string> status(double now) const;
};

}  // namespace pelbo
