#include "app_window/server/server_procs.h"

#include "app_window/toolkit.h"
#include "base/numfmt.h"
#include "tk/palette.h"

namespace pelbo {

std::string process_cpu_color(const Json& cpu) {
  const auto v = num(cpu);
  if (v && *v >= 50) return RED;
  if (v && *v >= 20) return AMBER;
  return SOFT;
}

ServerProcCells server_proc_cells(const Json& row) {
  ServerProcCells c;
  const Json& pid = member(row, "pid");
  c.text[0] = pid.is_null() ? "" : text(pid);
  const std::string name = text(member(row, "name"));
  c.text[1] = name.empty() ? "?" : ellipsize(name, 26);
  c.text[2] = ellipsize(text(member(row, "user")), 14);
  const auto cpu = num(member(row, "cpu"));
  c.text[3] = cpu ? fixed(*cpu, 1) + "%" : "—";
  c.text[4] = fmt_mem(member(row, "memory_mb"));
  c.text[5] = ellipsize(text(member(row, "command")), 64);
  c.cpu_color = process_cpu_color(member(row, "cpu"));
  return c;
}

void ProcsModel::sort_changed(const std::string& label) { sort = label == "CPU" ? "cpu" : "memory"; }

Json ProcsModel::begin(double mono) {
  busy = true;
  at = mono;
  return Json{{"limit", SERVER_PROCESS_ROWS}, {"sort", sort}};
}

bool ProcsModel::done(const std::string& for_sort, const Json& res, double now) {
  busy = false;
  if (for_sort != sort) return false;
  const Json& list = member(res, "processes");
  if (action_ok(res) && list.is_array()) {
    rows = Json::array();
    for (const Json& p : list) {
      if (p.is_object() && rows.size() < static_cast<size_t>(SERVER_PROCESS_ROWS)) rows.push_back(p);
    }
    ok_at = now;
    error.clear();
  } else {
    error = server_action_error(res, "Couldn't list the processes.");
  }
  return true;
}

std::string ProcsModel::table_line() const {
  if (!rows.empty()) return {};
  if (!error.empty()) return error;
  if (busy) return "Loading processes…";
  return "No processes.";
}

std::pair<std::string, std::string> ProcsModel::status(double now) const {
  if (busy) return {"Loading…", DIM};
  if (!error.empty()) return {ellipsize(error, 60), SOFT_RED};
  if (ok_at) return {"Updated " + fmt_ago(*ok_at, now), DIM};
  return {"", DIM};
}

}  // namespace pelbo
