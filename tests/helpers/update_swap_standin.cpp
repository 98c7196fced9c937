// Stands in for Windows PowerShell running the swap script, in the swap
// tests: it carries out the script's own step tables (updater_steps.h, from
// which the script's text is written) on the same plan file, with each of
// the script's commands done here by the same rule.
//   update_swap_standin -File <script> -PlanFile <plan file>
//       runs the swap, as powershell.exe is started with those arguments;
//       exits as the steps say, or 2 for a plan it can't read
// Copied into an install folder as ZavirOV.exe it plays the program: it
// appends "<version> <arguments>" to starts.log beside its folder (the
// version is its folder's version.txt, else "old") and exits with the code in
// its folder's exit_code file, else 0.
//
// Only Windows can show the rest: finding the agent's processes by their
// path (none run beside the stand-in, so waiting for and closing them does
// nothing), renames against a folder a running program holds, and the
// break-away from the agent's job. The pauses are not waited out.
#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "skills/updater_steps.h"

using namespace pelbo;
using namespace pelbo::updater_skill::swap;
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

// The script's `exit`: no section's failure handling stops it.
struct Quit {
  int code;
};

struct Swap {
  Json plan;
  std::map<Name, std::string> names;
  int retries = 30;
  double health = 12;
  bool swap_begun = false;
  bool healthy = true;
  std::string reason;

  std::string str(std::string_view key) const {
    const Json& v = member(plan, std::string(key));
    return v.is_string() ? v.get<std::string>() : "";
  }
  int whole(const char* key, int fallback) const {
    const Json& v = member(plan, key);
    return v.is_number_integer() && v.get<int>() > 0 ? v.get<int>() : fallback;
  }
  fs::path path(Name n) const { return utf8_path(names.at(n)); }

  void work_out_names() {
    for (const auto& n : NAMES) {
      std::string value;
      switch (n.from) {
        case From::plan: value = str(n.key); break;
        case From::plan_folder:
          value = str(n.key);
          while (!value.empty() && (value.back() == '\\' || value.back() == '/')) value.pop_back();
          break;
        case From::sibling: value = names.at(n.base) + std::string(n.key); break;
        case From::child: value = path_utf8(utf8_path(names.at(n.base)) / utf8_path(str(n.key))); break;
      }
      names[n.name] = value;
    }
  }

  std::string fill(std::string_view text) const {
    std::string out;
    while (!text.empty()) {
      size_t open = text.find('{');
      if (open == std::string_view::npos) {
        out += text;
        break;
      }
      size_t close = text.find('}', open);
      out += text.substr(0, open);
      std::string_view var = text.substr(open + 1, close - open - 1);
      if (var == REASON) out += reason;
      for (const auto& n : NAMES)
        if (n.var == var) out += names.at(n.name);
      text.remove_prefix(close + 1);
    }
    return out;
  }

  void log(const std::string& text) const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::ofstream(path(Name::log), std::ios::app | std::ios::binary)
        << std::put_time(&local, "%Y-%m-%d %H:%M:%S") << " " << text << "\n";
  }
  void finish(bool ok, const std::string& message) const {
    log(std::string("Result: ok=") + (ok ? "True" : "False") + " - " + message);
    Json result = {{"ok", ok},
                   {"version", names.at(Name::version)},
                   {"message", message},
                   {"finished", static_cast<long long>(std::time(nullptr))}};
    write_file_atomic(path(Name::result), result.dump());
  }
  void move_folder(const fs::path& from, const fs::path& to) const {
    for (int i = 1;; ++i) {
      std::error_code ec;
      // A rename onto an existing folder fails, as on Windows.
      if (fs::exists(to, ec)) ec = std::make_error_code(std::errc::file_exists);
      else fs::rename(from, to, ec);
      if (!ec) return;
      if (i >= retries) throw fs::filesystem_error("move", from, to, ec);
    }
  }
  void keep_files(const fs::path& from, const fs::path& to) const {
    for (const auto& pattern : member(plan, "preserve")) {
      if (!pattern.is_string() || pattern.get<std::string>().empty()) continue;
      for (const auto& item : fs::directory_iterator(from)) {
        std::string name = path_utf8(item.path().filename());
        if (!name_matches(pattern.get<std::string>(), name)) continue;
        fs::copy(item.path(), to / item.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        log("Kept " + name);
      }
    }
  }
  void remove_folder(const fs::path& p) const {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return;
    if (!fs::is_regular_file(p / path(Name::mark), ec)) {
      log("Left " + path_utf8(p) + " alone: the updater did not make it");
      return;
    }
    fs::remove_all(p, ec);
  }
  // Starts the program with the plan's arguments, read as Windows reads a
  // command line; throws when it can't start. Gives the exit code, or none
  // when it still ran after `timeout` seconds.
  std::optional<int> start_app(const fs::path& program, const fs::path& folder, double timeout) const {
    ProcessOptions o;
    o.argv = split_windows_command_line("x " + str("launch_arguments"));
    o.argv[0] = path_utf8(program);
    o.cwd = path_utf8(folder);
    o.timeout_sec = timeout;
    ProcessResult r = process_runner().run(o);
    if (!r.started) throw std::runtime_error(r.error);
    if (r.timed_out) return std::nullopt;
    return r.exit_code;
  }

  bool holds(const When& w) const {
    std::error_code ec;
    if (w.begun && !swap_begun) return false;
    if (w.unhealthy && healthy) return false;
    if (w.exists != Name::none && !fs::exists(path(w.exists), ec)) return false;
    if (w.not_pelbos != Name::none && to_lower_ascii(path_utf8(path(w.not_pelbos).filename())).find("pelbo") != std::string::npos)
      return false;
    return true;
  }

  void step(const Step& s) {
    switch (s.op) {
      case Op::log: log(fill(s.text)); break;
      case Op::finish: finish(s.ok, fill(s.text)); break;
      case Op::quit: throw Quit{s.number};
      case Op::wait_for_agent: case Op::stop_agent: case Op::pause: break;
      case Op::keep_files: keep_files(path(s.a), path(s.b)); break;
      case Op::remove: remove_folder(path(s.a)); break;
      case Op::move: move_folder(path(s.a), path(s.b)); break;
      case Op::start_app: start_app(path(s.a), path(s.b), 10); break;
      case Op::watch_app: {
        std::optional<int> code = start_app(path(s.a), path(s.b), health);
        healthy = !code || *code == 0;
        break;
      }
      case Op::begun: swap_begun = true; break;
      case Op::not_begun: swap_begun = false; break;
      case Op::run: run(s.section); break;
    }
  }

  void run(Section id) {
    const SectionRule& rule = section(id);
    try {
      for (const Step& s : rule.steps)
        if (holds(s.when)) step(s);
    } catch (const std::exception& e) {
      if (rule.on_failure == Section::none && rule.failure_log.empty()) throw;
      reason = e.what();
      if (rule.on_failure != Section::none) run(rule.on_failure);
      else log(fill(rule.failure_log));
      if (rule.rethrow) throw;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::absolute(utf8_path(argc > 0 ? argv[0] : ""));
  if (path_utf8(self.filename()) == "ZavirOV.exe") return play_program(self, argc, argv);
  if (argc != 5 || std::string(argv[1]) != "-File" || std::string(argv[3]) != "-PlanFile") return 2;
  fs::path plan_file = fs::absolute(utf8_path(argv[4]));
  auto plan = parse_json(read_file(plan_file).value_or(""));
  if (!plan || !plan->is_object()) return 2;
  fs::current_path(plan_file.parent_path());
  Swap s;
  s.plan = *plan;
  s.retries = s.whole("move_retries", 30);
  s.health = s.whole("health_sec", 12);
  s.work_out_names();
  try {
    s.run(FIRST);
  } catch (const Quit& q) {
    return q.code;
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
