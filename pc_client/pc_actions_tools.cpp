// The program's own tools behind the PC action table.
#include <cstdio>

#include "base/clock.h"
#include "base/paths.h"
#include "pc_actions.h"
#include "platform/input.h"
#include "telemetry.h"
#include "tools/app_launcher.h"
#include "tools/app_volume.h"
#include "tools/audio_tools.h"
#include "tools/media_session.h"
#include "tools/network_tools.h"
#include "tools/power_tools.h"
#include "tools/powershell.h"
#include "tools/process_tools.h"
#include "tools/registry.h"
#include "tools/remote_input.h"
#include "tools/system_tools.h"
#include "tools/window_text.h"
#include "tools/window_tools.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelbo {
namespace {

namespace fs = std::filesystem;

// Sets every built-in panel through WMI; the level arrives in the environment.
constexpr const char* BRIGHTNESS_SCRIPT =
    "Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods | "
    "Invoke-CimMethod -MethodName WmiSetBrightness -Arguments @{Timeout=1; Brightness=[byte]$env:PELBO_BRIGHTNESS}";

void beep(int hz, int ms) {
#ifdef _WIN32
  ::Beep(static_cast<DWORD>(hz), static_cast<DWORD>(ms));
#else
  // No tone generator here: the terminal bell, and the tone's length in silence.
  (void)hz;
  std::fputc('\a', stdout);
  std::fflush(stdout);
  real_sleeper().sleep_for(ms / 1000.0);
#endif
}

}  // namespace

PcTools real_pc_tools() {
  PcTools t;
  t.launch_app = [](const std::string& target, const std::string& args) { return tools::launch_windows_app(target, args); };
  t.close_app = [](const std::string& target) { return tools::close_app(target, false); };
  t.execute_powershell = [](const std::string& command) { return tools::execute_powershell(command); };
  t.open_url = [](const std::string& url) { return tools::open_url(url); };
  t.open_address = [](const std::string& address) { return platform::shell_open(address); };

  t.lock_workstation = [] { return tools::lock_workstation(); };
  t.unlock_or_wake = [](const std::optional<std::string>& pin) { return tools::unlock_or_wake(pin); };
  t.shutdown_system = [](const Json& delay) { return tools::shutdown_system(delay); };
  t.restart_system = [](const Json& delay) { return tools::restart_system(delay); };
  t.sleep_system = [] { return tools::sleep_system(); };
  t.cancel_shutdown = [] { return tools::cancel_shutdown(); };

  t.volume_control = [](const std::string& action, std::optional<double> level) { return volume_control(action, level); };
  t.minimize_all_windows = [] { return tools::minimize_all_windows(); };
  t.minimize_window = [](const std::optional<std::string>& target) { return tools::minimize_window(target); };
  t.maximize_current_window = [] { return tools::maximize_current_window(); };
  t.focus_window = [](const std::string& target) { return tools::focus_window(target); };
  t.close_current_window = [] { return tools::close_current_window(); };
  t.move_window = [](const std::string& target, long long monitor) { return file_search::move_window(target, monitor); };
  t.list_open_windows = [] { return tools::list_open_windows(); };

  t.take_screenshot = [] { return pelbo::take_screenshot(); };
  t.capture_screen = [](const std::string& monitor, int max_side, int quality) {
    return capture_screen_image(monitor, ImageSize{max_side, max_side}, quality);
  };
  t.system_status = [] { return tools::get_system_status(); };
  t.network_status = [] { return tools::check_network_status(); };
  t.telemetry = [] { return collect_pc_telemetry(); };
  t.static_specs = [] { return collect_static_specs(); };
  t.top_processes = [](int limit, const std::string& sort_by) { return get_collector().top_processes(limit, sort_by, true); };
  t.read_brightness = [] { return pelbo::read_brightness(); };
  t.set_brightness = [](int level) { return pelbo::set_brightness(level); };
  t.set_brightness_by_script = [](int level) {
    ProcessResult run = tools::run_powershell({"-NoProfile", "-NonInteractive"}, BRIGHTNESS_SCRIPT,
                                              {{"PELBO_BRIGHTNESS", std::to_string(level)}}, 15);
    return run.started && !run.timed_out && run.exit_code == 0;
  };
  t.note_brightness = [](int level) { get_collector().note_brightness(level); };
  t.beep = beep;

  t.media_snapshot = [] { return media_session::snapshot(); };
  t.album_art = [] { return media_session::album_art(); };
  t.media_command = [](const std::string& command, std::optional<double> position) {
    return media_session::control(command, position);
  };
  t.key = [](int virtual_key, bool down) { return platform::system_input().key(virtual_key, down); };

  t.manage_file = [](const std::string& op, const std::string& path, const std::string& destination,
                     const std::string& content, bool overwrite, long long max_chars) {
    return file_operations::manage_file(op, path, destination, content, overwrite, max_chars);
  };
  t.git_action = [](const git_projects::GitActionArgs& args) { return git_projects::git_action(args); };
  t.git_repos = [](bool refresh) { return git_projects::repos(refresh); };
  t.list_dir = [](const std::string& path) { return file_operations::list_dir(path); };
  t.open_file = [](const file_search::OpenRequest& request) { return file_search::open_file_smart(request); };
  t.find_files = [](const std::string& name, const std::string& folder, const std::string& kind) {
    return file_search::find_files(name, folder, kind);
  };
  t.resolve_existing = [](const std::string& path) { return file_operations::resolve(path, true); };
  t.set_wallpaper = [](const std::string& path) { return file_operations::set_wallpaper(path); };
  t.app_volume = [](const std::string& app, std::optional<double> level, std::optional<bool> mute) {
    return pelbo::app_volume(app, level, mute);
  };
  t.find_file = [](const std::string& path, const std::string& which) { return file_relay::find_file(path, which); };
  t.send_file = [](const fs::path& file, const std::string& target) { return file_relay::send_file(file, target); };
  t.receive_file = [](const Json& payload) { return file_relay::receive_file(payload); };

  t.home = [] { return home_dir(); };
  t.local_stamp = [] { return local_time_text("%Y-%m-%d %H%M%S"); };
  t.open_in_notepad = [](const fs::path& file) {
    tools::launch_windows_app("notepad", "\"" + path_utf8(file) + "\"");
  };
  t.wait = [](double seconds) { real_sleeper().sleep_for(seconds); };
  t.now = [] { return system_clock().wall(); };
  t.read_window_text = [](const std::string& target, int max_chars) { return pelbo::read_window_text(target, max_chars); };
  t.remote_input = [](const Json& payload) { return perform(payload); };
  t.dispatch_command = [](const std::string& query) { return tools::dispatch_pc_command(query); };
  return t;
}

}  // namespace pelbo
