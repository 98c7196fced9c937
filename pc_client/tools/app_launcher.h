// Opening an application, settings page, link or Start-menu entry from a
// name as a person says or types it, through a chain of ways from the
// cheapest and most certain to the loosest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::tools {

struct StartApp {
  std::string name;  // display name; empty when the entry has none
  std::string app_id;
};

// The launch result: `success`, `target`, `method`, `message` and
// `executable`, `shortcut` or `app_id`; or `success` false, `target`,
// `error` and (except after a failed link) `suggestions`.
Json launch_windows_app(const std::string& target, const std::string& args = "", const Clock& clock = system_clock());

// The cached Start-menu list, read again first when empty or older than 600 s.
std::vector<StartApp> get_start_apps(const Clock& clock = system_clock());
// Reads the list again; a failed read keeps the old list and time.
std::vector<StartApp> refresh_start_apps_cache(const Clock& clock = system_clock());
// Empties the cache (for tests).
void reset_start_apps_cache();

std::optional<std::string> find_in_common_paths(const std::string& name);
std::optional<std::string> find_in_registry(const std::string& name);
std::optional<std::string> search_start_menu_shortcuts(const std::string& query);

}  // namespace pelbo::tools
