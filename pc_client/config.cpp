#include "config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/env.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "dotenv.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelbo::config {

namespace fs = std::filesystem;

#ifdef _WIN32
bool KeyLess::operator()(const std::string& a, const std::string& b) const {
  return to_upper_ascii(a) < to_upper_ascii(b);
}
#endif

std::string device_id_for(const std::string& host) { return "pc_" + replace_all(to_lower_ascii(host), " ", "_"); }

bool token_present(const std::string& token) { return utf8::length(trim(token)) >= MIN_TOKEN_CHARS; }

std::vector<fs::path> env_files(const ProgramPaths& paths) {
  std::vector<fs::path> files;
  auto add = [&](const fs::path& f) {
    if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  };
  if (paths.packaged) add(paths.exe_dir / ".env");
  add(paths.package_dir / ".env");
  add(paths.root_dir / ".env");
  add(paths.data_dir / ".env");
  return files;
}

namespace {

std::optional<std::string> lookup(const EnvMap& env, const std::string& key) {
  auto it = env.find(key);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

std::optional<double> parse_number(const std::string& raw) {
  std::string s = trim(raw);
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || first == last || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

Config::Config(const ProgramPaths& paths, EnvMap env, std::string host, std::function<void(const std::string&)> warn)
    : paths_(paths), env_(std::move(env)), start_env_(env_) {
  // 1. The four places in order; a key that is already set keeps its value.
  std::vector<fs::path> files = env_files(paths_);
  bool any = false;
  for (const fs::path& f : files) {
    if (!file_exists(f)) continue;
    any = true;
    read_file_into(f, false);
  }
  // 2. None of them exists: in a build tree, the nearest `.env` above the
  //    program folder. The search starts at the program, never at the
  //    working folder, so a stray file where the program was started cannot
  //    redirect the key; a packaged program looks no further than its own
  //    folder, so neither can one where the package was unpacked.
  if (!any && !paths_.packaged) {
    if (auto found = dotenv::find_upwards(paths_.exe_dir)) read_file_into(*found, false);
  }
  const fs::path user_env = paths_.data_dir / ".env";
  // 3. No device key yet: the user settings file wins.
  if (file_exists(user_env) && trim(lookup(env_, "PELBO_REMOTE_TOKEN").value_or("")).empty())
    read_file_into(user_env, true);

  // 4. The values.
  Settings s;
  if (auto url = lookup(env_, "PELBO_SERVER_URL")) {
    s.server_url = *url;
  } else if (auto old = lookup(env_, "PELBO_RELAY_URL")) {
    s.server_url = replace_all(*old, "/ws/pc", "/ws/devices");
  }
  s.token = lookup(env_, "PELBO_REMOTE_TOKEN").value_or("");
  s.device_name = lookup(env_, "PELBO_PC_NAME").value_or(host);
  s.device_id = device_id_for(host);
  if (auto hb = lookup(env_, "PELBO_HEARTBEAT_SEC")) {
    if (auto v = parse_number(*hb)) {
      s.heartbeat_interval_sec = std::max(1.0, *v);
    } else if (warn) {
      warn("[!] PELBO_HEARTBEAT_SEC is not a number (" + *hb + "); using 2.0 seconds.");
    }
  }
  if (auto sr = lookup(env_, "PELBO_SPEAK_REMINDERS")) {
    std::string v = to_lower_ascii(trim(*sr));
    s.speak_reminders = !(v == "0" || v == "false" || v == "no" || v == "off");
  }
  s.user_env = user_env;
  settings_ = std::move(s);
}

void Config::read_file_into(const fs::path& path, bool override_existing) {
  auto pairs = dotenv::read(
      path, [&](const std::string& k) { return lookup(env_, k); }, override_existing);
  if (!pairs) return;
  for (auto& [k, v] : *pairs) {
    if (!override_existing && env_.count(k)) continue;
    env_[k] = v;
  }
}

Settings Config::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::string Config::server_url() const {
  std::lock_guard lock(mutex_);
  return settings_.server_url;
}

std::string Config::token() const {
  std::lock_guard lock(mutex_);
  return settings_.token;
}

std::optional<std::string> Config::env(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return lookup(env_, key);
}

EnvMap Config::env_snapshot() const {
  std::lock_guard lock(mutex_);
  return env_;
}

EnvMap Config::keys_from_files() const {
  std::lock_guard lock(mutex_);
  EnvMap out;
  for (auto& [k, v] : env_) {
    auto it = start_env_.find(k);
    if (it == start_env_.end() || it->second != v) out[k] = v;
  }
  return out;
}

void Config::reload() {
  std::lock_guard lock(mutex_);
  const fs::path user_env = paths_.data_dir / ".env";
  if (file_exists(user_env)) read_file_into(user_env, true);
  const fs::path package_env = paths_.package_dir / ".env";
  if (file_exists(package_env)) read_file_into(package_env, true);
  settings_.token = lookup(env_, "PELBO_REMOTE_TOKEN").value_or("");
  settings_.server_url = lookup(env_, "PELBO_SERVER_URL").value_or(DEFAULT_SERVER_URL);
}

void Config::set_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  settings_.token = token;
  env_["PELBO_REMOTE_TOKEN"] = token;
}

void Config::set_env(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  env_[key] = value;
}

EnvMap process_environment() {
  EnvMap env;
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return env;
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::u16string_view entry(reinterpret_cast<const char16_t*>(p), wcslen(p));
    size_t eq = entry.find(u'=', 1);  // "=C:=C:\..." entries start with '='
    if (eq == std::u16string_view::npos) continue;
    env[utf8::from_utf16(entry.substr(0, eq))] = utf8::from_utf16(entry.substr(eq + 1));
  }
  FreeEnvironmentStringsW(block);
#else
  for (const std::string& text : environment_entries()) {
    std::string_view entry(text);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
#endif
  return env;
}

Config& config() {
  static Config* instance = [] {
    auto* c = new Config(program_paths(), process_environment(), host_name(),
                         [](const std::string& line) { log_line(line); });
    for (auto& [k, v] : c->keys_from_files()) set_env(k, v);
    return c;
  }();
  return *instance;
}

}  // namespace pelbo::config
