#include "tools/window_tools.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/window_control.h"
#include "tools/powershell.h"

namespace pelbo::tools {

const std::map<std::string, std::vector<std::string>> APP_PROCESS_ALIASES = [] {
  std::map<std::string, std::vector<std::string>> table;
  auto add = [&](std::initializer_list<const char*> names, std::vector<std::string> aliases) {
    for (const char* name : names) table[name] = aliases;
  };
  add({"chrome", "google chrome"}, {"chrome.exe", "chrome", "google chrome"});
  add({"edge", "microsoft edge"}, {"msedge.exe", "msedge", "edge", "microsoft edge"});
  add({"browser"}, {"chrome.exe", "msedge.exe", "chrome", "edge"});
  add({"code", "vscode"}, {"code.exe", "code", "visual studio code"});
  add({"camera"}, {"windowscamera.exe", "camera"});
  add({"notepad"}, {"notepad.exe", "notepad"});
  add({"spotify"}, {"spotify.exe", "spotify"});
  add({"calculator", "calc"}, {"calculatorapp.exe", "calculator.exe", "calc.exe", "calculator"});
  add({"terminal"}, {"windowsterminal.exe", "wt.exe", "cmd.exe", "powershell.exe", "terminal"});
  add({"cmd"}, {"cmd.exe", "command prompt"});
  add({"powershell"}, {"powershell.exe", "powershell"});
  add({"explorer", "files"}, {"explorer.exe", "file explorer"});
  add({"discord"}, {"discord.exe", "discord"});
  add({"telegram"}, {"telegram.exe", "telegram"});
  return table;
}();

namespace {

constexpr double FOCUS_SETTLE_SEC = 0.15;
constexpr double APP_ACTIVATE_TIMEOUT_SEC = 4;
constexpr double MINIMIZE_ALL_TIMEOUT_SEC = 3;
constexpr size_t OPEN_WINDOWS_SAMPLE = 6;

// Exits 0 when a window whose title (or program) is the name was activated.
const char* const APP_ACTIVATE_SCRIPT =
    "$shell = New-Object -ComObject WScript.Shell\n"
    "if ($shell.AppActivate($env:PELBO_WINDOW_NAME)) { exit 0 } else { exit 1 }\n";

const char* const MINIMIZE_ALL_SCRIPT = "(New-Object -ComObject Shell.Application).MinimizeAll()";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> aliases_for(const std::string& name) {
  if (auto it = APP_PROCESS_ALIASES.find(name); it != APP_PROCESS_ALIASES.end()) return it->second;
  return {name + ".exe", name};
}

bool row_matches(const WindowRow& row, const std::string& name, const std::vector<std::string>& aliases) {
  std::string process = to_lower_ascii(row.process);
  if (!process.empty() &&
      std::any_of(aliases.begin(), aliases.end(), [&](const std::string& a) { return contains(process, a); })) {
    return true;
  }
  return contains(to_lower_ascii(row.title), name);
}

const WindowRow* first_match(const std::vector<WindowRow>& rows, const std::string& name) {
  auto aliases = aliases_for(name);
  for (const auto& row : rows) {
    if (row_matches(row, name, aliases)) return &row;
  }
  return nullptr;
}
// The answers point into the rows: a temporary list is refused.
const WindowRow* first_match(const std::vector<WindowRow>&& rows, const std::string& name) = delete;
const WindowRow* title_match(const std::vector<WindowRow>&& rows, const std::string& name, long long skip) = delete;

// The first row whose title holds the whole name, else any one of its words.
const WindowRow* title_match(const std::vector<WindowRow>& rows, const std::string& name, long long skip) {
  for (const auto& needles : {std::vector<std::string>{name}, split_ws(name)}) {
    for (const auto& row : rows) {
      std::string title = to_lower_ascii(row.title);
      if (row.hwnd == 0 || row.hwnd == skip) continue;
      if (std::any_of(needles.begin(), needles.end(), [&](const std::string& w) { return contains(title, w); })) {
        return &row;
      }
    }
  }
  return nullptr;
}

Json failure(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

bool is_ignored_title(const std::string& title) {
  return title.empty() || title == "Program Manager" || title == "Default IME" || title == "MSCTFIME UI";
}

// Brings the window forward and checks that it really is in front now, so
// that text typed next does not land in another app.
bool bring_forward_checked(platform::WindowControl& windows, long long hwnd, Sleeper& sleeper) {
  auto handle = static_cast<platform::WindowHandle>(hwnd);
  if (!windows.bring_to_front(handle)) return false;
  sleeper.sleep_for(FOCUS_SETTLE_SEC);
  return windows.foreground() == handle;
}

}  // namespace

Json to_json(const WindowRow& row) {
  return Json{{"hwnd", row.hwnd},       {"title", row.title},
              {"process", row.process}, {"pid", row.pid},
              {"is_minimized", row.is_minimized}, {"is_active", row.is_active}};
}

std::vector<WindowRow> window_rows() {
  auto& windows = platform::window_control();
  std::vector<platform::ProcessEntry> procs = platform::processes().list();
  std::vector<WindowRow> rows;
  if (windows.available()) {
    std::map<long long, std::string> names;
    for (const auto& p : procs) names[p.pid] = p.name;
    const platform::WindowHandle front = windows.foreground();
    for (const auto& w : windows.top_level_windows()) {
      std::string title = trim(w.title);
      if (!w.visible || is_ignored_title(title)) continue;
      auto name = w.pid != 0 ? names.find(w.pid) : names.end();
      rows.push_back({static_cast<long long>(w.handle), title, name == names.end() ? "" : name->second, w.pid,
                      w.minimized, w.handle == front});
    }
  }
  if (!rows.empty()) return rows;
  std::set<std::string> known;
  for (const auto& [name, aliases] : APP_PROCESS_ALIASES) {
    for (const auto& alias : aliases) known.insert(to_lower_ascii(alias));
  }
  for (const auto& p : procs) {
    if (!p.name.empty() && known.count(to_lower_ascii(p.name))) rows.push_back({0, p.name, p.name, p.pid, false, false});
  }
  return rows;
}

Json list_open_windows() {
  Json windows = Json::array();
  for (const auto& row : window_rows()) windows.push_back(to_json(row));
  return Json{{"success", true}, {"count", windows.size()}, {"windows", windows}};
}

Json focus_window(const std::string& target, Sleeper& sleeper) {
  const std::string name = to_lower_ascii(trim(target));
  if (name.empty()) return failure("Target window name or title cannot be empty");
  auto& windows = platform::window_control();
  const std::vector<WindowRow> rows = window_rows();
  // A row of the window list answers with its program as well, also when
  // that is unknown; the title search of the later way gives the title alone.
  auto brought = [&](const WindowRow& row, bool with_process) {
    Json result{{"success", true}, {"target", target}, {"title", row.title}};
    if (with_process) result["process"] = row.process;
    result["message"] = "Brought '" + row.title + "' to the foreground.";
    return result;
  };

  const WindowRow* row = first_match(rows, name);
  if (!row) row = title_match(rows, name, 0);
  const WindowRow* stayed_behind = nullptr;
  if (row && row->hwnd != 0) {
    if (bring_forward_checked(windows, row->hwnd, sleeper)) return brought(*row, true);
    stayed_behind = row;
  }

  std::vector<std::string> names{name};
  for (const auto& alias : aliases_for(name)) names.push_back(alias);
  for (const auto& candidate : names) {
    if (windows.app_activate(candidate)) {
      return Json{{"success", true}, {"target", target},
                  {"message", "Activated window for '" + target + "' via WScript.Shell."}};
    }
  }

  if (const WindowRow* other = title_match(rows, name, stayed_behind ? stayed_behind->hwnd : 0)) {
    if (bring_forward_checked(windows, other->hwnd, sleeper)) return brought(*other, false);
  }

  ProcessResult ps = run_powershell({"-NoProfile"}, APP_ACTIVATE_SCRIPT, {{"PELBO_WINDOW_NAME", name}},
                                    APP_ACTIVATE_TIMEOUT_SEC);
  if (ps.started && !ps.timed_out && ps.exit_code == 0) {
    return Json{{"success", true}, {"target", target}, {"message", "Activated '" + target + "' via PowerShell."}};
  }

  Json sample = Json::array();
  for (const auto& r : rows) {
    if (sample.size() == OPEN_WINDOWS_SAMPLE) break;
    if (!r.title.empty()) sample.push_back(r.title);
  }
  std::string error = stayed_behind
                          ? "'" + stayed_behind->title + "' is open, but the system kept another window in front."
                          : "Could not bring '" + target + "' to the foreground. Is the application running?";
  return Json{{"success", false}, {"target", target}, {"error", error}, {"open_windows_sample", sample}};
}

Json minimize_window(const std::optional<std::string>& target) {
  auto& windows = platform::window_control();
  if (!target) {
    platform::WindowHandle front = windows.available() ? windows.foreground() : 0;
    if (front == 0) return failure("No active window found to minimize");
    std::string title = trim(windows.title_of(front));
    if (!windows.minimize(front)) return failure("Could not minimize '" + title + "'.");
    return Json{{"success", true}, {"message", "Minimized active window '" + title + "'."}};
  }
  std::vector<WindowRow> rows = window_rows();
  const WindowRow* row = first_match(rows, to_lower_ascii(trim(*target)));
  if (trim(*target).empty() || !row || row->hwnd == 0) {
    return failure("Could not find open window for '" + *target + "'.");
  }
  if (!windows.minimize(static_cast<platform::WindowHandle>(row->hwnd))) {
    return failure("Could not minimize '" + row->title + "'.");
  }
  return Json{{"success", true}, {"message", "Minimized '" + row->title + "'."}};
}

Json minimize_current_window() { return minimize_window(std::nullopt); }

Json minimize_all_windows() {
  ProcessResult ps = run_powershell({"-NoProfile"}, MINIMIZE_ALL_SCRIPT, {}, MINIMIZE_ALL_TIMEOUT_SEC);
  if (!ps.started) return failure(ps.error);
  if (ps.timed_out) return failure("Minimizing all windows timed out after 3 seconds.");
  return Json{{"success", true}, {"message", "All windows minimized."}};
}

Json maximize_current_window() {
  auto& windows = platform::window_control();
  if (!windows.available()) return failure(platform::not_available("Window control"));
  platform::WindowHandle front = windows.foreground();
  if (front == 0 || !windows.maximize(front)) return failure("Could not maximize window.");
  return Json{{"success", true}, {"message", "Maximized active window."}};
}

Json close_current_window() {
  auto& windows = platform::window_control();
  if (!windows.available()) return failure(platform::not_available("Window control"));
  platform::WindowHandle front = windows.foreground();
  if (front == 0) return failure("No active window to close.");
  if (!windows.post_close(front)) return failure("Could not close the active window.");
  return Json{{"success", true}, {"message", "Closed active window."}};
}

}  // namespace pelbo::tools
