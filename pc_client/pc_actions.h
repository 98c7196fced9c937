// The PC action table: the ordered groups of action names (the main name
// first, then its aliases, all lower case) that the executor walks before
// the skills. Each group reads its payload and gives an ActionResult.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/shell_open.h"
#include "tools/file_operations.h"
#include "tools/file_relay.h"
#include "tools/file_search.h"
#include "tools/git_projects.h"
#include "tools/screen_capture.h"

namespace pelbo {

class LocalExecutor;

using PcActionHandler = std::function<Json(LocalExecutor& executor, const Json& payload)>;

struct PcActionGroup {
  std::vector<std::string> names;
  PcActionHandler run;
};

using PcActionTable = std::vector<PcActionGroup>;

// Everything the table's groups call beyond the executor: the PC tools, the
// telemetry collector, the file relay, the keyboard and the clock's waits.
// real_pc_tools() fills every member with the program's own; tests replace
// members with recording fakes.
struct PcTools {
  // Apps and commands.
  std::function<Json(const std::string& target, const std::string& args)> launch_app;
  std::function<Json(const std::string& target)> close_app;
  std::function<Json(const std::string& command)> execute_powershell;
  std::function<Json(const std::string& url)> open_url;
  // The shell's default action on an address (the default browser, the mail composer).
  std::function<platform::ShellOpenResult(const std::string& address)> open_address;

  // Power.
  std::function<Json()> lock_workstation;
  std::function<Json(const std::optional<std::string>& pin)> unlock_or_wake;
  std::function<Json(const Json& delay_sec)> shutdown_system;
  std::function<Json(const Json& delay_sec)> restart_system;
  std::function<Json()> sleep_system;
  std::function<Json()> cancel_shutdown;

  // Volume and windows.
  std::function<Json(const std::string& action, std::optional<double> level)> volume_control;
  std::function<Json()> minimize_all_windows;
  std::function<Json(const std::optional<std::string>& target)> minimize_window;
  std::function<Json()> maximize_current_window;
  std::function<Json(const std::string& target)> focus_window;
  std::function<Json()> close_current_window;
  std::function<Json(const std::string& target, long long monitor)> move_window;
  std::function<Json()> list_open_windows;

  // Screen and status.
  std::function<Json()> take_screenshot;
  // Throws when no picture could be taken.
  std::function<ScreenCapture(const std::string& monitor, int max_side, int quality)> capture_screen;
  std::function<Json()> system_status;
  std::function<Json()> network_status;
  std::function<Json()> telemetry;
  std::function<Json()> static_specs;
  std::function<Json(int limit, const std::string& sort_by)> top_processes;
  std::function<std::optional<int>()> read_brightness;
  std::function<bool(int level)> set_brightness;
  // The PowerShell way of setting the panel's brightness; true when it ran cleanly.
  std::function<bool(int level)> set_brightness_by_script;
  std::function<void(int level)> note_brightness;
  // One system beep: frequency in Hz, length in milliseconds.
  std::function<void(int hz, int ms)> beep;

  // Media.
  std::function<std::optional<Json>()> media_snapshot;
  std::function<std::optional<std::string>()> album_art;
  std::function<bool(const std::string& command, std::optional<double> position)> media_command;
  // Presses (down true) or releases one key by its virtual-key code. Empty
  // on success; otherwise why the input didn't go.
  std::function<std::string(int virtual_key, bool down)> key;

  // Files and git.
  std::function<Json(const std::string& op, const std::string& path, const std::string& destination,
                     const std::string& content, bool overwrite, long long max_chars)>
      manage_file;
  std::function<Json(const git_projects::GitActionArgs& args)> git_action;
  std::function<Json(bool refresh)> git_repos;
  std::function<Json(const std::string& path)> list_dir;
  std::function<Json(const file_search::OpenRequest& request)> open_file;
  std::function<Json(const std::string& name, const std::string& folder, const std::string& kind)> find_files;
  std::function<file_operations::Resolved(const std::string& path)> resolve_existing;
  std::function<Json(const std::string& path)> set_wallpaper;
  std::function<Json(const std::string& app, std::optional<double> level, std::optional<bool> mute)> app_volume;
  std::function<file_relay::Found(const std::string& path, const std::string& which)> find_file;
  std::function<Json(const std::filesystem::path& file, const std::string& target)> send_file;
  std::function<Json(const Json& payload)> receive_file;

  // Notes, typing and commands.
  std::function<std::filesystem::path()> home;
  // The local time as "%Y-%m-%d %H%M%S".
  std::function<std::string()> local_stamp;
  std::function<void(const std::filesystem::path& file)> open_in_notepad;
  std::function<void(double seconds)> wait;
  // Unix seconds now.
  std::function<double()> now;
  std::function<Json(const std::string& target, int max_chars)> read_window_text;
  std::function<Json(const Json& payload)> remote_input;
  std::function<Json(const std::string& query)> dispatch_command;
};

// The program's own tools.
PcTools real_pc_tools();

// The table over the given tools, in order.
PcActionTable make_pc_action_table(PcTools tools);

// The program's table, in order.
const PcActionTable& pc_action_table();

}  // namespace pelbo
