#include "app_window/pages/processes_model.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app_window/toolkit.h"
#include "base/text.h"

namespace pelbo {
namespace {

double value_of(const Json& row, const char* key) { return _num(member(row, key)).value_or(0.0); }

bool matches(const Json& row, const std::string& needle) {
  if (to_lower_ascii(text(member(row, "name"))).find(needle) != std::string::npos) return true;
  const Json& pid = member(row, "pid");
  return !pid.is_null() && text(pid) == needle;
}

}  // namespace

ProcessesRender render_processes(const Json& data, const std::string& sort, const std::string& filter) {
  ProcessesRender out;
  const std::string needle = to_lower_ascii(trim(filter));
  const bool by_memory = sort == "memory";
  std::vector<const Json*> rows;
  if (data.is_array())
    for (const Json& row : data) rows.push_back(&row);
  const char* first = by_memory ? "mem_mb" : "cpu";
  const char* second = by_memory ? "cpu" : "mem_mb";
  std::stable_sort(rows.begin(), rows.end(), [&](const Json* a, const Json* b) {
    const double a1 = value_of(*a, first), b1 = value_of(*b, first);
    if (a1 != b1) return a1 > b1;
    return value_of(*a, second) > value_of(*b, second);
  });
  for (const Json* row : rows) {
    if (out.rows.size() == PROCESS_ROWS) break;
    if (needle.empty() || matches(*row, needle)) out.rows.push_back(*row);
  }
  if (!needle.empty())
    out.empty_text = "No processes match “" + needle + "”.";
  else if (rows.empty())
    out.empty_text = "Loading processes…";
  else
    out.empty_text = "No processes.";
  out.subtitle = std::to_string(rows.size()) + " processes · top " + std::to_string(out.rows.size()) + " by " +
                 (by_memory ? "memory" : "CPU") + (needle.empty() ? "" : " matching filter") +
                 " · refreshes every 3 s while open";
  return out;
}

ProcessesModel::ProcessesModel(PageEnv e, ProcessesView v)
    : env(e), view(std::move(v)), refresh_timer(e.timer), filter_timer(e.timer), status_timer(e.timer),
      reread_timer(e.timer) {}

void ProcessesModel::on_show() {
  if (stale) render();
  refresh(data.empty());
}

void ProcessesModel::on_hide() { refresh_timer.cancel(); }

void ProcessesModel::refresh(bool fresh) {
  refresh_timer.cancel();
  if (in_flight) return;
  in_flight = true;
  view.read(sort, fresh, [this](Json rows) { answered(std::move(rows)); },
            [this](std::string error) { failed(error); });
}

void ProcessesModel::answered(Json rows) {
  in_flight = false;
  data = rows.is_array() ? std::move(rows) : Json::array();
  if (!view.shown()) {
    // A hidden page keeps the rows and draws them when shown again.
    stale = true;
    return;
  }
  render();
  arm_next();
}

void ProcessesModel::failed(const std::string& error) {
  in_flight = false;
  set_status("Couldn't read processes: " + error, RED);
  arm_next();
}

void ProcessesModel::arm_next() {
  if (!view.shown()) return;
  refresh_timer.restart(PROCESS_REFRESH_MS, [this] { refresh(false); });
}

void ProcessesModel::render() {
  filter_timer.cancel();
  stale = false;
  const ProcessesRender r = render_processes(data, sort, view.filter_text());
  view.set_rows(r.rows, r.empty_text);
  view.subtitle(r.subtitle);
}

void ProcessesModel::choose_sort(const std::string& choice) {
  sort = choice == "Memory" ? "memory" : "cpu";
  render();
}

void ProcessesModel::filter_key() { filter_timer.restart(PROCESS_FILTER_MS, [this] { render(); }); }

void ProcessesModel::end_task(const Json& row) {
  if (!row.is_object() || row.empty()) return;
  std::string name = text(member(row, "name"));
  if (name.empty()) name = "this process";
  const Json pid = member(row, "pid");
  const std::string pid_text = text(pid);
  view.confirm("End " + name + "?",
               "PID " + pid_text + " will be closed right away. Unsaved work in this app will be lost.", "End task",
               [this, name, pid, pid_text] {
                 set_status("Ending " + name + " (PID " + pid_text + ")…", MUTED, true);
                 view.kill(pid, [this, name, pid](Json result) { ended(pid, name, result); });
               });
}

void ProcessesModel::ended(const Json& pid, const std::string& name, const Json& result) {
  const std::string pid_text = text(pid);
  if (result.is_object() && member(result, "success") == Json(true)) {
    Json kept = Json::array();
    for (const Json& row : data)
      if (member(row, "pid") != pid) kept.push_back(row);
    data = std::move(kept);
    if (view.shown())
      render();
    else
      stale = true;
    std::string shown_name = text(member(result, "name"));
    if (shown_name.empty()) shown_name = name;
    set_status("Ended " + shown_name + " (PID " + pid_text + ").", GREEN);
    reread_timer.restart(PROCESS_REREAD_MS, [this] {
      if (view.shown()) refresh(true);
    });
    return;
  }
  std::string error = text(member(result, "error"));
  if (error.empty()) error = "Couldn't end " + name + ".";
  set_status(error, RED);
}

void ProcessesModel::set_status(const std::string& text, const std::string& color, bool stay) {
  status_timer.cancel();
  status_text = text;
  status_color = color;
  view.status(text, color);
  if (!stay)
    status_timer.restart(PROCESS_STATUS_MS, [this] {
      status_text.clear();
      view.status("", status_color);
    });
}

}  // namespace pelbo
