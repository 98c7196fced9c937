// The browser for the extension and the extension's files: the remembered
// browser and profile, the candidate programs, the start itself, the
// dedicated profile and the folder that holds the extension.
#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "config.h"
#include "meeting_bridge/meeting_bridge.h"

namespace pelbo::meeting_bridge {

namespace {

// One read-merge-write at a time within the process, so two saves never
// lose each other's keys.
std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

Json read_state() {
  auto raw = read_file(STATE_FILE());
  if (!raw) return Json::object();
  auto parsed = parse_json(*raw);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

bool plain_profile(const std::string& profile) {
  if (profile.empty() || profile.size() > 40) return false;
  for (char c : profile) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path STATE_FILE() { return program_paths().data_dir / "extension_state.json"; }

Json _state() {
  std::lock_guard lock(state_mutex());
  return read_state();
}

void _save_state(const Json& values) {
  try {
    std::lock_guard lock(state_mutex());
    Json state = read_state();
    if (values.is_object()) {
      for (const auto& [key, value] : values.items()) state[key] = value;
    }
    write_file_atomic(STATE_FILE(), dump_json(state, 2));
  } catch (...) {
    // a file that cannot be written stays as it was
  }
}

std::vector<std::pair<std::string, std::vector<std::string>>> _browser_paths(const EnvLookup& env) {
  EnvLookup lookup = env ? env : [](const std::string& key) { return config::config().env(key); };
  std::vector<std::string> chrome, edge;
  for (const char* key : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
    auto folder = lookup(key);
    if (!folder || folder->empty()) continue;
    std::filesystem::path base = utf8_path(*folder);
    chrome.push_back(path_utf8(base / "Google" / "Chrome" / "Application" / "chrome.exe"));
    edge.push_back(path_utf8(base / "Microsoft" / "Edge" / "Application" / "msedge.exe"));
  }
  return {{"chrome", chrome}, {"edge", edge}};
}

std::vector<std::string> launch_args(const std::string& exe, const std::string& profile, const std::string& page) {
  std::vector<std::string> args{exe};
  if (plain_profile(profile)) args.push_back("--profile-directory=" + profile);
  args.push_back(page);
  return args;
}

bool launch_browser(const std::string& page, const std::optional<std::string>& profile, const std::string& browser) {
  Json state = _state();
  std::string preferred = !browser.empty() ? browser : text(member(state, "browser"));
  std::string chosen_profile = profile ? *profile : text(member(state, "profile"));
  std::vector<std::string> order;
  if (preferred == "chrome" || preferred == "edge") order.push_back(preferred);
  for (const char* name : {"chrome", "edge"}) {
    if (order.empty() || order.front() != name) order.push_back(name);
  }
  auto candidates = _browser_paths();
  for (const std::string& name : order) {
    for (const auto& [key, programs] : candidates) {
      if (key != name) continue;
      for (const std::string& exe : programs) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(utf8_path(exe), ec)) continue;
        DetachedOptions options;
        options.argv = launch_args(exe, chosen_profile, page);
        if (process_runner().start_detached(options).started) return true;
      }
    }
  }
  return false;
}

bool open_pelbo_profile(const std::string& browser, const std::string& page) {
  bool opened = launch_browser(page, std::string(PELBO_PROFILE), browser);
  // The browser asked for is remembered, also when the other one started.
  if (opened) _save_state(Json{{"profile", PELBO_PROFILE}, {"browser", browser}});
  return opened;
}

std::optional<std::filesystem::path> extension_folder() {
  const ProgramPaths& paths = program_paths();
  std::vector<std::filesystem::path> folders;
  if (paths.packaged) {
    folders.push_back(paths.exe_dir / "browser_extension");
    folders.push_back(paths.package_dir / "browser_extension");
  }
  folders.push_back(paths.root_dir / "browser_extension");
  for (const auto& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / "manifest.json", ec)) return folder;
  }
  return std::nullopt;
}

}  // namespace pelbo::meeting_bridge
