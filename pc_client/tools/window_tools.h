// Top-level windows by a spoken app name or a title: list them, bring one to
// the front, minimize, maximize or close the window in front, show the desktop.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::tools {

// Spoken name (lower case) to process names and title words, in order.
extern const std::map<std::string, std::vector<std::string>> APP_PROCESS_ALIASES;

struct WindowRow {
  long long hwnd = 0;
  std::string title;
  std::string process;
  long long pid = 0;
  bool is_minimized = false;
  bool is_active = false;
};

Json to_json(const WindowRow& row);

// The rows of the window list: the visible titled windows, or, when there
// are none, one row per running process of a known app.
std::vector<WindowRow> window_rows();

// `success`, `count` and `windows`.
Json list_open_windows();
Json focus_window(const std::string& target, Sleeper& sleeper = real_sleeper());
Json minimize_window(const std::optional<std::string>& target = std::nullopt);
Json minimize_current_window();
Json minimize_all_windows();
Json maximize_current_window();
Json close_current_window();

}  // namespace pelbo::tools
