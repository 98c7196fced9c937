// The fast intent dispatcher: a short free-text PC command ("lock screen",
// "volume to 40", "open spotify", "show desktop") becomes one tool call on
// this PC, at once and without any outside service.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::tools {

// The tools the rules call; the real ones unless a test replaces them.
struct DispatchTools {
  std::function<Json()> lock_workstation;
  std::function<Json()> sleep_system;
  std::function<Json()> cancel_shutdown;
  std::function<Json(int delay_sec)> restart_system;
  std::function<Json(int delay_sec)> shutdown_system;
  std::function<Json(const std::string& action, std::optional<double> level)> volume_control;
  std::function<Json(const std::string& app)> launch_app;
  std::function<Json(const std::string& app)> close_app;
  std::function<Json()> minimize_all;
  std::function<Json()> minimize_window;
  std::function<Json()> maximize_window;
  std::function<Json()> close_window;
  std::function<Json()> take_screenshot;
  std::function<Json()> get_system_status;
};
DispatchTools system_dispatch_tools();

// DispatchResult: {success, reply, tool, result} or, when no rule matched,
// {success, reply, tool: "pc_dispatcher", duration_sec}.
Json dispatch_pc_command(const std::string& query);
Json dispatch_pc_command(const std::string& query, const DispatchTools& tools, const Clock& clock = system_clock());

}  // namespace pelbo::tools
