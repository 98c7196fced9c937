#include "tools/app_launcher.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "base/log.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/app_catalog.h"
#include "tools/powershell.h"

namespace pelbo::tools {
namespace {

namespace fs = std::filesystem;

constexpr double START_APPS_MAX_AGE_SEC = 600;
constexpr double START_PROCESS_TIMEOUT_SEC = 5;

const std::vector<std::string> EDGE_FILES = {
    "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"};

const std::map<std::string, std::vector<std::string>> known_paths = {
    {"edge", EDGE_FILES},
    {"msedge", EDGE_FILES},
    {"chrome",
     {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
      "%LOCALAPPDATA%\\Google\\Chrome\\Application\\chrome.exe"}},
    {"spotify", {"%APPDATA%\\Spotify\\Spotify.exe", "%LOCALAPPDATA%\\Microsoft\\WindowsApps\\Spotify.exe"}},
    {"code", {"%LOCALAPPDATA%\\Programs\\Microsoft VS Code\\Code.exe", "C:\\Program Files\\Microsoft VS Code\\Code.exe"}},
    {"notepad", {"C:\\Windows\\System32\\notepad.exe"}},
    {"calc", {"C:\\Windows\\System32\\calc.exe"}},
};

const std::map<std::string, std::string> well_known_names = {
    {"chrome", "Google Chrome"}, {"google chrome", "Google Chrome"}, {"edge", "Microsoft Edge"},
    {"microsoft edge", "Microsoft Edge"}, {"calculator", "Calculator"}, {"calc", "Calculator"},
    {"notepad", "Notepad"},
};

// Starts the app behind a Start-menu id with an argument text, without waiting.
const char* const START_APP_WITH_ARGS_SCRIPT =
    "$ErrorActionPreference = 'Stop'\n"
    "Start-Process -FilePath $env:PELBO_LAUNCH_TARGET -ArgumentList $env:PELBO_LAUNCH_ARGS\n";

// Starts whatever the shell makes of the target, with the argument text when there is one.
const char* const START_PROCESS_SCRIPT =
    "$ErrorActionPreference = 'Stop'\n"
    "if ($env:PELBO_LAUNCH_ARGS) {\n"
    "  Start-Process -FilePath $env:PELBO_LAUNCH_TARGET -ArgumentList $env:PELBO_LAUNCH_ARGS\n"
    "} else {\n"
    "  Start-Process -FilePath $env:PELBO_LAUNCH_TARGET\n"
    "}\n";

struct StartAppsCache {
  std::mutex mutex;
  std::vector<StartApp> apps;
  double refreshed_at = 0.0;
};

StartAppsCache& cache() {
  static StartAppsCache instance;
  return instance;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ran_ok(const ProcessResult& r) { return r.started && !r.timed_out && r.exit_code == 0; }

std::vector<StartApp> parse_start_apps(const Json& parsed) {
  std::vector<StartApp> apps;
  auto add = [&](const Json& item) {
    if (!item.is_object()) return;
    apps.push_back({text(member(item, "Name")), text(member(item, "AppID"))});
  };
  if (parsed.is_array()) {
    for (const auto& item : parsed) add(item);
  } else if (parsed.is_object()) {
    add(parsed);
  } else {
    throw std::runtime_error("the list is neither a list nor an entry");
  }
  return apps;
}

// Step 5's rules, each tried only when the earlier ones found nothing.
const StartApp* pick_start_app(const std::vector<StartApp>& apps, const std::string& name) {
  std::vector<std::pair<std::string, const StartApp*>> named;
  for (const auto& app : apps) {
    if (!trim(app.name).empty()) named.emplace_back(to_lower_ascii(app.name), &app);
  }
  auto first = [&](auto&& rule) -> const StartApp* {
    for (const auto& [lower, app] : named) {
      if (rule(lower)) return app;
    }
    return nullptr;
  };
  if (auto known = well_known_names.find(name); known != well_known_names.end()) {
    std::string wanted = to_lower_ascii(known->second);
    if (auto* app = first([&](const std::string& d) { return d == wanted; })) return app;
  }
  if (auto* app = first([&](const std::string& d) { return d == name; })) return app;
  if (auto* app = first([&](const std::string& d) { return d.starts_with(name); })) return app;
  return first([&](const std::string& d) { return contains(name, d) || contains(d, name); });
}
// The answer points into the list, so a temporary list is refused.
const StartApp* pick_start_app(const std::vector<StartApp>&& apps, const std::string& name) = delete;

std::vector<std::string> suggestions_for(const std::vector<StartApp>& apps, const std::string& name) {
  std::vector<std::string> words = split_ws(name), found;
  for (const auto& app : apps) {
    if (found.size() == 5) break;
    std::string lower = to_lower_ascii(app.name);
    if (trim(lower).empty()) continue;
    if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return contains(lower, w); })) {
      found.push_back(app.name);
    }
  }
  return found;
}

// Steps 2 and 3: the shell opens the file, or it starts as a new process with
// the argument text split into its arguments.
bool start_file(const std::string& file, const std::string& args) {
  if (args.empty()) {
    std::string error;
    return platform::app_catalog().shell_open(file, error);
  }
  DetachedOptions options;
  options.argv.push_back(file);
  // The argument text is split as the rest of a command line: the first word
  // follows the argument rules, not the program-name rules.
  std::vector<std::string> words = split_windows_command_line("x " + args);
  for (size_t i = 1; i < words.size(); ++i) options.argv.push_back(std::move(words[i]));
  options.no_window = false;
  return process_runner().start_detached(options).started;
}

Json launched(const std::string& target, const std::string& method, const std::string& message) {
  return Json{{"success", true}, {"target", target}, {"method", method}, {"message", message}};
}

std::string file_name(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<StartApp> refresh_start_apps_cache(const Clock& clock) {
  auto& c = cache();
  try {
    platform::StartAppsRead read = platform::app_catalog().read_start_apps();
    if (!read.ok) throw std::runtime_error(read.error);
    if (!trim(read.json).empty()) {
      auto parsed = parse_json(utf8::sanitize(read.json));
      if (!parsed) throw std::runtime_error("the list is not valid JSON");
      std::vector<StartApp> apps = parse_start_apps(*parsed);
      std::lock_guard lock(c.mutex);
      c.apps = std::move(apps);
      c.refreshed_at = clock.wall();
    }
  } catch (const std::exception& e) {
    log_line(std::string("[-] Error refreshing StartApps cache: ") + e.what());
  }
  std::lock_guard lock(c.mutex);
  return c.apps;
}

std::vector<StartApp> get_start_apps(const Clock& clock) {
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (!c.apps.empty() && clock.wall() - c.refreshed_at <= START_APPS_MAX_AGE_SEC) return c.apps;
  }
  return refresh_start_apps_cache(clock);
}

void reset_start_apps_cache() {
  std::lock_guard lock(cache().mutex);
  cache().apps.clear();
  cache().refreshed_at = 0.0;
}

std::optional<std::string> find_in_common_paths(const std::string& name) {
  auto it = known_paths.find(to_lower_ascii(trim(name)));
  if (it == known_paths.end()) return std::nullopt;
  auto& catalog = platform::app_catalog();
  for (const auto& candidate : it->second) {
    std::string path = catalog.expand_environment(candidate);
    if (catalog.is_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> find_in_registry(const std::string& name) {
  std::string form = to_lower_ascii(trim(name));
  if (form.empty()) return std::nullopt;
  std::vector<std::string> forms{form};
  if (!form.ends_with(".exe")) forms.push_back(form + ".exe");
  std::string found = platform::app_catalog().find_registered_app(forms);
  if (found.empty()) return std::nullopt;
  return found;
}

std::optional<std::string> search_start_menu_shortcuts(const std::string& query) {
  std::string wanted = to_lower_ascii(trim(query));
  if (wanted.empty()) return std::nullopt;
  auto& catalog = platform::app_catalog();
  const std::string suffix = to_lower_ascii(catalog.shortcut_suffix());
  // A folder's own files before those of its subfolders, names in order.
  std::function<std::optional<std::string>(const fs::path&)> walk = [&](const fs::path& folder) {
    std::vector<fs::path> files, folders;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      (item.is_directory(ec) ? folders : files).push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& file : files) {
      std::string lower = to_lower_ascii(path_utf8(file.filename()));
      if (lower.ends_with(suffix) && contains(lower, wanted)) return std::optional<std::string>(path_utf8(file));
    }
    for (const auto& sub : folders) {
      if (auto hit = walk(sub)) return hit;
    }
    return std::optional<std::string>();
  };
  for (const auto& folder : catalog.shortcut_folders()) {
    if (auto hit = walk(utf8_path(folder))) return hit;
  }
  return std::nullopt;
}

Json launch_windows_app(const std::string& target, const std::string& args, const Clock& clock) {
  const std::string name = to_lower_ascii(trim(target));
  if (name.empty()) {
    return Json{{"success", false}, {"target", target}, {"error", "Target application name cannot be empty"}};
  }
  auto& catalog = platform::app_catalog();

  // 1. A link or URI goes to the shell as it is.
  if (name.starts_with("ms-settings:") || name.starts_with("spotify:") || contains(name, "://")) {
    std::string error;
    if (catalog.shell_open(target, error)) return launched(target, "protocol_uri", "Opened " + target);
    return Json{{"success", false}, {"target", target}, {"error", "Failed to open URI: " + error}};
  }

  // 2. and 3. A known install location, then the App Paths registration.
  auto start_found = [&](const std::optional<std::string>& file, const char* method) -> std::optional<Json> {
    if (!file || !start_file(*file, args)) return std::nullopt;
    Json result = launched(target, method, "Successfully launched '" + *file + "'");
    result["executable"] = *file;
    return result;
  };
  if (auto result = start_found(find_in_common_paths(name), "known_path")) return *result;
  if (auto result = start_found(find_in_registry(name), "registry_app_path")) return *result;

  // 4. A Start-menu shortcut; the argument text is not passed.
  if (auto shortcut = search_start_menu_shortcuts(name)) {
    std::string error;
    if (catalog.shell_open(*shortcut, error)) {
      Json result = launched(target, "start_menu_shortcut",
                             "Successfully launched shortcut '" + file_name(*shortcut) + "'");
      result["shortcut"] = *shortcut;
      return result;
    }
  }

  // 5. An entry of the Start-menu app list.
  std::vector<StartApp> apps = get_start_apps(clock);
  if (const StartApp* app = pick_start_app(apps, name)) {
    const std::string shell_path = "shell:AppsFolder\\" + app->app_id;
    std::string error;
    bool ok = args.empty() ? catalog.shell_open(shell_path, error)
                           : ran_ok(run_powershell({"-NoProfile"}, START_APP_WITH_ARGS_SCRIPT,
                                                   {{"PELBO_LAUNCH_TARGET", shell_path}, {"PELBO_LAUNCH_ARGS", args}},
                                                   START_PROCESS_TIMEOUT_SEC));
    if (ok) {
      Json result = launched(app->name, "start_apps_folder", "Successfully launched '" + app->name + "'");
      result["app_id"] = app->app_id;
      return result;
    }
  }

  // 6. Whatever PowerShell's Start-Process makes of the target.
  std::map<std::string, std::string> env{{"PELBO_LAUNCH_TARGET", target}};
  if (!args.empty()) env["PELBO_LAUNCH_ARGS"] = args;
  if (ran_ok(run_powershell({"-NoProfile"}, START_PROCESS_SCRIPT, env, START_PROCESS_TIMEOUT_SEC))) {
    return launched(target, "powershell_start", "Successfully launched '" + target + "' via PowerShell");
  }

  // 7. Nothing worked: suggest entries that share a word with the name.
  return Json{{"success", false},
              {"target", target},
              {"error", "Could not locate or launch application '" + target + "' on this system."},
              {"suggestions", suggestions_for(apps, name)}};
}

}  // namespace pelbo::tools
