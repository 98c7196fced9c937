// Stands in for the swap script (which needs Windows PowerShell) in the
// swap tests: the same numbered steps on the same plan file.
//   update_swap_standin <plan file>    runs the swap; exits 0, 1, or 2 for a plan it can't read
// Copied into an install folder as ZavirOV.exe it plays the program: it
// appends "<version> <arguments>" to starts.log beside its folder (the
// version is its folder's version.txt, else "old") and exits with the code in
// its folder's exit_code file, else 0.
//
// Only Windows can show the rest: finding the agent's processes by their
// path, renames against a folder a running program holds, and the break-away
// from the agent's job. Here no agent runs, and the watch of the new version
// waits for it to exit within the health time.
#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"

using namespace pelbo;
namespace fs = std::filesystem;

namespace {

int play_program(const fs::path& self, int argc, char** argv) {
  fs::path folder = self.parent_path();
  std::string version = trim(read_file(folder / "version.txt").value_or("old"));
  std::string line = version;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::ofstream(folder.parent_path() / "starts.log", std::ios::app | std::ios::binary) << line << "\n";
  return std::stoi(trim(read_file(folder / "exit_code").value_or("0")));
}

// "*" stands for any run of characters and "?" for one, letters compared
// without regard to case, as the file listing the script uses matches.
bool name_matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*')
    return name_matches(pattern.substr(1), name) || (!name.empty() && name_matches(pattern, name.substr(1)));
  if (name.empty()) return false;
  bool same = pattern[0] == '?' || to_lower_ascii(pattern.substr(0, 1)) == to_lower_ascii(name.substr(0, 1));
  return same && name_matches(pattern.substr(1), name.substr(1));
}

struct Swap {
  Json plan;
  fs::path F, payload, staging, old, failed, exe, log_file, result_file;
  int retries = 30;
  bool swap_begun = false;

  std::string str(const char* key) const { return plan.contains(key) && plan[key].is_string() ? plan[key].get<std::string>() : ""; }
  int num(const char* key, int fallback) const {
    return plan.contains(key) && plan[key].is_number_integer() && plan[key].get<int>() > 0 ? plan[key].get<int>() : fallback;
  }

  void log(const std::string& text) const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::ofstream(log_file, std::ios::app | std::ios::binary) << std::put_time(&local, "%Y-%m-%d %H:%M:%S") << " " << text << "\n";
  }
  void finish(bool ok, const std::string& message) const {
    log(std::string("Result: ok=") + (ok ? "True" : "False") + " - " + message);
    Json result = {{"ok", ok}, {"version", str("version")}, {"message", message},
                   {"finished", static_cast<long long>(std::time(nullptr))}};
    write_file_atomic(result_file, result.dump());
  }
  void move_folder(const fs::path& from, const fs::path& to) const {
    for (int i = 1;; ++i) {
      std::error_code ec;
      fs::rename(from, to, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (i >= retries) throw fs::filesystem_error("move", from, to, ec);
    }
  }
  ProcessOptions app(double timeout) const {
    ProcessOptions o;
    o.argv = {path_utf8(exe)};
    for (const auto& a : plan.value("launch_args", Json::array()))
      if (a.is_string() && !a.get<std::string>().empty()) o.argv.push_back(a.get<std::string>());
    o.cwd = path_utf8(F);
    o.timeout_sec = timeout;
    return o;
  }
  // Starts the program; throws when it can't start. Gives the exit code, or
  // none when it still ran after `timeout` seconds.
  std::optional<int> start_app(double timeout) const {
    ProcessResult r = process_runner().run(app(timeout));
    if (!r.started) throw std::runtime_error(r.error);
    if (r.timed_out) return std::nullopt;
    return r.exit_code;
  }
  static void remove_folder(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
  }

  int run() {
    // 1.
    fs::current_path(fs::absolute(log_file).parent_path());
    // 2.
    log("Updating " + path_utf8(F) + " to " + str("version"));
    // 3.
    if (to_lower_ascii(path_utf8(F.filename())).find("pelbo") == std::string::npos) {
      log("The install folder is not named for Pelbo PC; leaving everything as it is");
      finish(false, "Pelbo PC is not in a folder of its own, so it was not updated.");
      return 1;
    }
    try {
      // 4. No agent runs beside the stand-in.
      // 5.
      for (const auto& pattern : plan.value("preserve", Json::array())) {
        if (!pattern.is_string() || pattern.get<std::string>().empty()) continue;
        for (const auto& item : fs::directory_iterator(F)) {
          std::string name = path_utf8(item.path().filename());
          if (!name_matches(pattern.get<std::string>(), name)) continue;
          fs::copy(item.path(), payload / item.path().filename(),
                   fs::copy_options::recursive | fs::copy_options::overwrite_existing);
          log("Kept " + name);
        }
      }
      // 6.
      remove_folder(old);
      remove_folder(failed);
      // 7.
      move_folder(F, old);
      swap_begun = true;
      try {
        move_folder(payload, F);
      } catch (...) {
        move_folder(old, F);
        swap_begun = false;
        throw;
      }
      // 8.
      log("New version is in place; starting it");
      std::optional<int> code = start_app(num("health_sec", 12));
      // 9.
      if (code && *code != 0) {
        log("The new version stopped right after starting; putting the old one back");
        move_folder(F, failed);
        move_folder(old, F);
        swap_begun = false;
        try {
          start_app(1);
        } catch (const std::exception& e) {
          log(std::string("Could not restart the old version: ") + e.what());
        }
        finish(false, "The new version closed straight after starting, so I put the old one back.");
        return 1;
      }
      // 10.
      finish(true, "Updated to " + str("version"));
      remove_folder(old);
      remove_folder(staging);
      return 0;
    } catch (const std::exception& e) {
      // 11.
      log(std::string("Update failed: ") + e.what());
      try {
        if (swap_begun && fs::exists(old)) {
          if (fs::exists(F)) move_folder(F, failed);
          move_folder(old, F);
          swap_begun = false;
        }
      } catch (const std::exception& again) {
        log(std::string("Could not put the old version back: ") + again.what());
      }
      try {
        if (fs::exists(exe)) start_app(1);
      } catch (const std::exception& again) {
        log(std::string("Could not restart the old version: ") + again.what());
      }
      if (swap_begun) {
        finish(false, "The update could not be finished, and the old version could not be put back; it is in " +
                          path_utf8(old) + ".");
        return 1;
      }
      finish(false, "The update could not be installed, so Pelbo PC was left as it was.");
      return 1;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::absolute(utf8_path(argc > 0 ? argv[0] : ""));
  if (path_utf8(self.filename()) == "ZavirOV.exe") return play_program(self, argc, argv);
  if (argc != 2) return 2;
  auto plan = parse_json(read_file(utf8_path(argv[1])).value_or(""));
  if (!plan || !plan->is_object()) return 2;
  Swap s;
  s.plan = *plan;
  std::string f = s.str("install_dir");
  while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  s.F = utf8_path(f);
  s.payload = utf8_path(s.str("payload_dir"));
  s.staging = utf8_path(s.str("staging_dir"));
  s.old = utf8_path(f + ".old");
  s.failed = utf8_path(f + ".failed");
  s.exe = s.F / utf8_path(s.str("exe_name"));
  s.log_file = utf8_path(s.str("log_file"));
  s.result_file = utf8_path(s.str("result_file"));
  s.retries = s.num("move_retries", 30);
  return s.run();
}
