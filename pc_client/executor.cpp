#include "executor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <exception>
#include <random>
#include <stdexcept>

#include "base/base64.h"
#include "base/exception_text.h"
#include "base/clock.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "platform/clipboard.h"
#include "platform/processes.h"
#include "platform/speech.h"
#include "skills/registry.h"
#include "ui/hud_toast.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;

Json failure(std::string error) { return Json{{"success", false}, {"error", std::move(error)}}; }

// A pid as a whole number: a JSON integer, an integral real, or digits as
// text (with an optional sign); none for anything else.
std::optional<long long> whole_number(const Json& j) {
  if (j.is_number_integer()) return j.get<long long>();
  if (j.is_number_float()) {
    double x = j.get<double>();
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.0e15) return static_cast<long long>(x);
    return std::nullopt;
  }
  if (!j.is_string()) return std::nullopt;
  return parse_whole(j.get<std::string>());
}

// A new file in the temporary folder, "pelbo_tts_<random>.mp3", holding `bytes`.
std::optional<fs::path> write_temp_mp3(const std::string& bytes) {
  std::random_device rd;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // 64 random bits: a name nobody can guess or has taken.
    char name[40];
    std::snprintf(name, sizeof name, "pelbo_tts_%08x%08x.mp3", rd(), rd());
    fs::path file = dir / name;
    if (fs::exists(file, ec)) continue;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return file;
    fs::remove(file, ec);
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The place a folder text names: a known folder, "~" for the home folder, a
// path, or the home folder for an empty text.
fs::path folder_place(const std::string& text) {
  std::string trimmed = trim(text);
  std::string key = to_lower_ascii(trimmed);
  while (!key.empty() && is_separator(key.back())) key.pop_back();
  fs::path home = home_dir();
  for (const auto& [name, parts] : KNOWN_FOLDERS) {
    if (name != key) continue;
    fs::path place = home;
    for (const auto& part : parts) place /= part;
    return place;
  }
  if (trimmed.empty()) return home;
  if (trimmed[0] == '~' && (trimmed.size() == 1 || is_separator(trimmed[1]))) {
    std::string rest = trimmed.substr(1);
    while (!rest.empty() && is_separator(rest.front())) rest.erase(0, 1);
    return rest.empty() ? home : home / utf8_path(rest);
  }
  return utf8_path(trimmed);
}

// The full path without trailing separators, except for a root ("/", "C:\").
std::string full_path_text(const fs::path& place) {
  std::error_code ec;
  fs::path full = fs::absolute(place, ec);
  if (ec) full = place;
  full = full.lexically_normal();
  std::string s = path_utf8(full);
  size_t root = path_utf8(full.root_path()).size();
  while (s.size() > root && is_separator(s.back())) s.pop_back();
  return s;
}

}  // namespace

std::string clean_action_name(const std::string& action) { return to_lower_ascii(trim(action)); }

LocalExecutor::LocalExecutor(Notifier notifier_fn, ExecutorEnv env)
    : notifier(std::move(notifier_fn)), env_(std::move(env)) {
  if (!env_.table) env_.table = &pc_action_table();
  for (const PcActionGroup& group : *env_.table)
    for (const std::string& name : group.names) groups_.emplace(name, &group);
  if (!env_.run_skill) env_.run_skill = [](const std::string& a, const Json& p) { return skills::run(a, p); };
  if (!env_.show_toast) {
    env_.show_toast = [](const std::string& title, const std::string& message, const std::string& query) {
      show_desktop_toast(title, message, query, TOAST_DURATION_SEC);
    };
  }
  if (!env_.close_app) {
    env_.close_app = [](const std::string& target, bool force) { return tools::close_app(target, force); };
  }
  if (!env_.shell_open) env_.shell_open = platform::shell_open;
  if (!env_.play_mp3) env_.play_mp3 = platform::play_mp3_file;
  if (!env_.speak_offline) env_.speak_offline = platform::speak_offline;
  if (!env_.clock) env_.clock = &system_clock();
  if (!env_.sleeper) env_.sleeper = &real_sleeper();
}

Json LocalExecutor::run_action(const std::string& name, const Json& payload) {
  if (auto it = groups_.find(name); it != groups_.end()) {
    Json result = it->second->run(*this, payload);
    if (!result.is_object()) result = Json{{"success", true}, {"result", std::move(result)}};
    return result;
  }
  if (auto result = env_.run_skill(name, payload)) return *result;
  return failure("Unknown action type: " + name);
}

Json LocalExecutor::execute_action(const std::string& action, const Json& payload) {
  double start = 0;
  try {
    start = env_.clock->monotonic();
  } catch (...) {
  }
  Json result;
  try {
    static const Json no_arguments = Json::object();
    result = run_action(clean_action_name(action), payload.is_null() ? no_arguments : payload);
  } catch (...) {
    result = failure(exception_text());
  }
  try {
    if (!result.contains("duration_sec")) {
      result["duration_sec"] = round_half_even(env_.clock->monotonic() - start, 3);
    }
  } catch (...) {
    // The answer stands without its duration.
  }
  return result;
}

void LocalExecutor::_notify_user(const std::string& title, const std::string& message, const std::string& query) {
  try {
    std::string full = "\u26A1 " + title;
    if (notifier) {
      notifier(full, message, query);
    } else {
      env_.show_toast(full, message, query);
    }
  } catch (...) {
    // A notice never spoils an action.
  }
}

Json LocalExecutor::_kill_process(const Json& payload) {
  const Json& pid_value = member(payload, "pid");
  std::string name = trim(text(member(payload, "name")));
  bool no_pid = pid_value.is_null() || (pid_value.is_string() && trim(pid_value.get<std::string>()).empty());
  if (no_pid && !name.empty()) return env_.close_app(name, false);

  Json no_such = failure("No process with PID " + (no_pid ? std::string("(none)") : text(pid_value)) + ".");
  auto pid = whole_number(pid_value);
  if (!pid) return no_such;
  platform::Processes& procs = platform::processes();
  auto find = [&]() -> std::optional<platform::ProcessEntry> {
    for (auto& entry : procs.list()) {
      if (entry.pid == *pid) return entry;
    }
    return std::nullopt;
  };
  auto found = find();
  if (!found) return no_such;
  const std::string pname = found->name;
  std::string lower = to_lower_ascii(pname);
  bool is_protected = std::find(PROTECTED_PROCESSES.begin(), PROTECTED_PROCESSES.end(), lower) !=
                      PROTECTED_PROCESSES.end();
  if (is_protected || *pid <= 4 || *pid == procs.own_pid()) {
    return failure("Refusing to end protected process " + pname + ".");
  }

  Json denied = failure("Access denied ending " + pname + " (it may need admin rights).");
  auto outcome = procs.end(*pid, false);
  if (outcome == platform::EndOutcome::gone) return no_such;  // gone before we asked
  if (outcome == platform::EndOutcome::denied) return denied;
  if (outcome == platform::EndOutcome::failed) return failure("Could not end " + pname + ".");

  double deadline = env_.clock->monotonic() + KILL_GRACE_SEC;
  bool running = true;
  while ((running = find().has_value()) && env_.clock->monotonic() < deadline) env_.sleeper->sleep_for(0.05);
  if (running) {
    outcome = procs.end(*pid, true);
    // Gone in the meantime counts as ended.
    if (outcome == platform::EndOutcome::denied) return denied;
    if (outcome == platform::EndOutcome::failed) return failure("Could not end " + pname + ".");
  }

  _notify_user("Process Ended", pname + " (PID " + std::to_string(*pid) + ")");
  return Json{{"success", true}, {"pid", *pid}, {"name", pname}, {"message", "Ended " + pname + "."}};
}

Json LocalExecutor::_open_folder(const std::string& text) {
  fs::path place = folder_place(text);
  std::error_code ec;
  if (!fs::exists(place, ec)) return failure("Folder not found: " + text);
  std::string full = full_path_text(place);
  platform::ShellOpenResult opened = env_.shell_open(full);
  if (!opened.ok) return failure(opened.error);
  _notify_user("Folder Opened", full);
  std::string last = path_utf8(utf8_path(full).filename());
  return Json{{"success", true}, {"path", full}, {"message", "Opened " + (last.empty() ? full : last) + "."}};
}

bool LocalExecutor::set_clipboard_text(const std::string& text) {
  try {
    return platform::set_clipboard_text(text);
  } catch (...) {
    return false;
  }
}

std::string LocalExecutor::get_clipboard_text() {
  try {
    return platform::get_clipboard_text();
  } catch (...) {
    return {};
  }
}

void LocalExecutor::speak_now(const std::string& text, const std::string& audio_base64) {
  if (!audio_base64.empty()) {
    try {
      if (auto bytes = base64_decode(audio_base64)) {
        if (auto file = write_temp_mp3(*bytes)) {
          bool played = false;
          try {
            played = env_.play_mp3(*file);
          } catch (...) {
          }
          std::error_code ec;
          fs::remove(*file, ec);
          if (played) return;
        }
      }
    } catch (...) {
      // Falls through to the offline voice.
    }
  }
  if (!text.empty()) env_.speak_offline(utf8::substr(text, 0, 1000));
}

void LocalExecutor::speak_text(const std::string& text, const std::string& audio_base64, bool blocking) {
  // The work owns copies: it may outlive this executor and its caller.
  auto work = [env = env_, text, audio_base64] {
    try {
      LocalExecutor speaker({}, env);
      speaker.speak_now(text, audio_base64);
    } catch (...) {
      // Speech fails silently: the caller has already answered.
    }
  };
  if (blocking) {
    work();
    return;
  }
  try {
    spawn_thread("pelbo-speech", std::move(work)).detach();
  } catch (...) {
  }
}

}  // namespace pelbo
