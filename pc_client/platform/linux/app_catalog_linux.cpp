// Applications on a freedesktop system: PATH for registered programs, the
// XDG applications folders' .desktop entries for shortcuts and the app list,
// and xdg-open for everything else.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/paths.h"
#include "base/process.h"
#include "platform/app_catalog.h"
#include "platform/backend_slot.h"
#include "platform/linux/desktop_entry.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

const std::string APPS_FOLDER = "shell:AppsFolder\\";

std::string env_or(const char* name, const std::string& fallback) {
  auto value = get_env(name);
  return value && !value->empty() ? *value : fallback;
}

std::vector<std::string> application_folders() {
  std::string home = env_or("HOME", "");
  std::vector<std::string> folders{env_or("XDG_DATA_HOME", home + "/.local/share") + "/applications"};
  std::stringstream dirs(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty()) folders.push_back(dir + "/applications");
  }
  return folders;
}

// The keys of the [Desktop Entry] group (unlocalised ones only).
std::map<std::string, std::string> read_desktop_entry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  bool in_group = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    auto eq = line.find('=');
    if (!in_group || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    keys.emplace(key, value);
  }
  return keys;
}

// The program and arguments of an Exec line: double-quoted arguments with
// backslash escapes, and the field codes (%f, %U, ...) dropped since no
// files are passed; "%%" is a percent sign.
std::vector<std::string> exec_argv(const std::string& exec) {
  std::vector<std::string> argv;
  std::string current;
  bool have = false, quoted = false, field_only = false;
  auto finish = [&] {
    if (have && !(field_only && current.empty())) argv.push_back(current);
    current.clear();
    have = quoted = field_only = false;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '"') {
      quoted = have = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      char code = exec[++i];
      have = true;
      if (code == '%') {
        current += '%';
      } else {
        field_only = true;
      }
    } else {
      current += c;
      have = true;
    }
  }
  finish();
  return argv;
}

bool launch_desktop_entry(const fs::path& file, std::string& error) {
  auto keys = read_desktop_entry(file);
  auto exec = keys.find("Exec");
  if (exec == keys.end()) {
    error = "The entry " + file.filename().string() + " has no program to start";
    return false;
  }
  DetachedOptions options;
  options.argv = exec_argv(unescape_desktop_value(exec->second));
  if (options.argv.empty()) {
    error = "The entry " + file.filename().string() + " has no program to start";
    return false;
  }
  if (auto path = keys.find("Path"); path != keys.end() && !path->second.empty()) options.cwd = path->second;
  DetachedResult started = process_runner().start_detached(options);
  if (!started.started) error = started.error;
  return started.started;
}

// Desktop file ids ("sub-name.desktop" for "sub/name.desktop") and their
// files; the first folder that holds an id wins.
std::vector<std::pair<std::string, fs::path>> desktop_entries() {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::set<std::string> seen;
  for (const auto& folder : application_folders()) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::string id = fs::relative(file, folder, ec).string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (seen.insert(id).second) entries.emplace_back(id, file);
    }
  }
  return entries;
}

void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  out += '"';
}

class LinuxAppCatalog final : public AppCatalog {
 public:
  std::string expand_environment(const std::string& text) override {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      size_t open = text.find('%', i);
      size_t close = open == std::string::npos ? open : text.find('%', open + 1);
      if (close == std::string::npos) {
        out += text.substr(i);
        break;
      }
      const char* value = std::getenv(text.substr(open + 1, close - open - 1).c_str());
      out += text.substr(i, open - i);
      if (value) {
        out += value;
        i = close + 1;
      } else {
        out += '%';
        i = open + 1;
      }
    }
    return out;
  }

  bool is_file(const std::string& path) override {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  }

  std::string find_registered_app(const std::vector<std::string>& forms) override {
    for (const auto& form : forms) {
      if (form.empty() || form.find('/') != std::string::npos) continue;
      if (auto found = find_program(form)) return *found;
    }
    return {};
  }

  std::vector<std::string> shortcut_folders() override { return application_folders(); }
  std::string shortcut_suffix() override { return ".desktop"; }

  StartAppsRead read_start_apps() override {
    StartAppsRead read;
    read.ok = true;
    read.json = "[";
    for (const auto& [id, file] : desktop_entries()) {
      auto keys = read_desktop_entry(file);
      if (keys["Type"] != "Application" || keys["NoDisplay"] == "true" || keys["Hidden"] == "true") continue;
      if (read.json.size() > 1) read.json += ',';
      read.json += "{\"Name\":";
      append_json_string(read.json, unescape_desktop_value(keys["Name"]));
      read.json += ",\"AppID\":";
      append_json_string(read.json, id);
      read.json += '}';
    }
    read.json += ']';
    return read;
  }

  bool shell_open(const std::string& target, std::string& error) override {
    if (target.rfind(APPS_FOLDER, 0) == 0) {
      std::string id = target.substr(APPS_FOLDER.size());
      for (const auto& [entry_id, file] : desktop_entries()) {
        if (entry_id == id) return launch_desktop_entry(file, error);
      }
      error = "No application has the id " + id;
      return false;
    }
    std::error_code ec;
    if (fs::path(target).extension() == ".desktop" && fs::is_regular_file(target, ec)) {
      return launch_desktop_entry(target, error);
    }
    DetachedOptions options;
    options.argv = {"xdg-open", target};
    DetachedResult started = process_runner().start_detached(options);
    if (!started.started) error = started.error;
    return started.started;
  }
};

BackendSlot<AppCatalog> slot([]() -> std::shared_ptr<AppCatalog> { return std::make_shared<LinuxAppCatalog>(); });

}  // namespace

AppCatalog& app_catalog() { return slot.get(); }
void set_app_catalog(std::shared_ptr<AppCatalog> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
