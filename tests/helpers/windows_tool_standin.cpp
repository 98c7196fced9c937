// A stand-in for the Windows tools that the system controls run
// (powershell.exe, netsh, DisplaySwitch.exe), copied into a temporary tree
// under those names. Each run appends its program name, arguments and
// PELBO_* variables (but the test run's PELBO_REQUIRE_ALL) as one JSON line to calls.jsonl in $STANDIN_DIR, then
// answers from fixture files there, by the run's key and its number among
// runs of that key: <key>.<n>.out or <key>.out (standard output), and the
// same with .err (standard error), .exit (exit code) and .sleep (seconds to
// wait first). The key is the script's marker ("radio", "printers", ...) for
// PowerShell, the words before any "name=" for netsh ("wlan-show-profiles"),
// and "displayswitch".
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::optional<std::string> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string program_name(const char* argv0) {
  std::string name = fs::path(argv0).filename().string();
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

std::string key_of(const std::string& program, const std::vector<std::string>& args) {
  if (program == "powershell") {
    const std::string& script = args.empty() ? std::string() : args.back();
    const std::string prefix = "# pelbo:";
    if (!script.starts_with(prefix)) return "powershell";
    return script.substr(prefix.size(), script.find('\n') - prefix.size());
  }
  if (program == "netsh") {
    std::string key = "netsh";
    for (const std::string& a : args) {
      if (a.find('=') != std::string::npos) break;
      key += "-" + a;
    }
    return key.substr(6);  // without "netsh-"
  }
  return program;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir_env = std::getenv("STANDIN_DIR");
  if (!dir_env) {
    std::cerr << "STANDIN_DIR is not set\n";
    return 90;
  }
  const fs::path dir = dir_env;
  const std::string program = program_name(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string key = key_of(program, args);

  pelbo::Json env = pelbo::Json::object();
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (!entry.starts_with("PELBO_") || eq == std::string::npos) continue;
    // The test run's own switch (everything must run in CI) is not the
    // program's to pass on, so it is not recorded.
    if (entry.starts_with("PELBO_REQUIRE_ALL=")) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }

  int n = 1;
  if (auto log = slurp(dir / "calls.jsonl")) {
    std::istringstream lines(*log);
    for (std::string line; std::getline(lines, line);) {
      auto call = pelbo::parse_json(line);
      if (call && (*call)["key"] == key) ++n;
    }
  }
  {
    std::ofstream log(dir / "calls.jsonl", std::ios::app | std::ios::binary);
    log << pelbo::dump_json({{"program", program}, {"key", key}, {"argv", args}, {"env", env}}) << "\n";
  }

  auto fixture = [&](const std::string& ext) {
    auto numbered = slurp(dir / (key + "." + std::to_string(n) + ext));
    return numbered ? numbered : slurp(dir / (key + ext));
  };
  if (auto sleep = fixture(".sleep")) std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(*sleep)));
  if (auto out = fixture(".out")) std::cout << *out << std::flush;
  if (auto err = fixture(".err")) std::cerr << *err << std::flush;
  auto code = fixture(".exit");
  return code ? std::stoi(*code) : 0;
}
