#include "tools/process_tools.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace pelbo::tools {

const std::map<std::string, std::vector<std::string>> PROCESS_MAP = {
    {"chrome", {"chrome.exe"}},
    {"google chrome", {"chrome.exe"}},
    {"edge", {"msedge.exe"}},
    {"microsoft edge", {"msedge.exe"}},
    {"genshin", {"GenshinImpact.exe", "launcher.exe"}},
    {"genshin impact", {"GenshinImpact.exe", "launcher.exe"}},
    {"spotify", {"Spotify.exe"}},
    {"notepad", {"Notepad.exe"}},
    {"calc", {"CalculatorApp.exe", "Calculator.exe", "calc.exe"}},
    {"calculator", {"CalculatorApp.exe", "Calculator.exe", "calc.exe"}},
    {"code", {"Code.exe"}},
    {"vscode", {"Code.exe"}},
    {"discord", {"Discord.exe"}},
    {"telegram", {"Telegram.exe"}},
    {"steam", {"steam.exe"}},
};

const std::vector<std::string> PROTECTED_PROCESSES = {
    "dwm.exe",      "smss.exe",     "csrss.exe",       "lsass.exe", "svchost.exe",
    "wininit.exe",  "services.exe", "winlogon.exe",    "fontdrvhost.exe",
    "system",       "registry",     "memcompression",
};

namespace {

// Shorter needles would match nearly every program ("e", "ex").
constexpr size_t MIN_STEM_LENGTH = 3;

std::string stem(std::string_view name) {
  std::string lower = to_lower_ascii(trim(name));
  if (lower.ends_with(".exe")) lower.resize(lower.size() - 4);
  return lower;
}

}  // namespace

bool process_matches(const std::string& target, const std::string& process_name) {
  const std::string name = to_lower_ascii(trim(target));
  const std::string process = stem(process_name);
  if (name.empty() || process.empty()) return false;
  std::vector<std::string> needles;
  if (auto it = PROCESS_MAP.find(name); it != PROCESS_MAP.end()) {
    needles = it->second;
  } else {
    needles = {name + ".exe", name};
  }
  needles.push_back(name);
  return std::any_of(needles.begin(), needles.end(), [&](const std::string& needle) {
    std::string s = stem(needle);
    return utf8::length(s) >= MIN_STEM_LENGTH && s != "exe" && process.find(s) != std::string::npos;
  });
}

bool is_protected_process(const platform::ProcessEntry& entry, const platform::ProcessEntry& own) {
  if (entry.pid <= 4 || entry.pid == own.pid) return true;
  if (!own.exe_path.empty() && entry.exe_path == own.exe_path) return true;
  const std::string lower = to_lower_ascii(entry.name), s = stem(entry.name);
  if (s == "explorer") return true;
  return std::any_of(PROTECTED_PROCESSES.begin(), PROTECTED_PROCESSES.end(),
                     [&](const std::string& p) { return lower == p || s == stem(p); });
}

Json close_app(const std::string& target, bool force) {
  auto& procs = platform::processes();
  std::vector<platform::ProcessEntry> all = procs.list();
  platform::ProcessEntry own{procs.own_pid(), "", ""};
  for (const auto& entry : all) {
    if (entry.pid == own.pid) own = entry;
  }
  int count = 0;
  for (const auto& entry : all) {
    if (entry.name.empty() || is_protected_process(entry, own) || !process_matches(target, entry.name)) continue;
    if (procs.end(entry.pid, force) == platform::EndOutcome::ended) ++count;
  }
  if (count > 0) {
    return Json{{"success", true},
                {"target", target},
                {"killed_processes", count},
                {"message", "Successfully closed '" + target + "' (" + std::to_string(count) +
                                " process instances closed)."}};
  }
  return Json{{"success", false},
              {"target", target},
              {"message", "Could not find any running process for '" + target + "'."}};
}

}  // namespace pelbo::tools
