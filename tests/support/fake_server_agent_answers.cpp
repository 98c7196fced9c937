// The fake server agent's built-in answers, one per action.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/process.h"
#include "fake_server_agent.h"
#include "support/fake_shell.h"

namespace pelbo::testing {

namespace fs = std::filesystem;

namespace {

Json failure(const std::string& sentence) { return Json{{"success", false}, {"error", sentence}}; }

// Paths the fake touches stay inside its tree.
bool inside(const fs::path& root, const fs::path& p) {
  const auto r = fs::weakly_canonical(root).string();
  const auto c = fs::weakly_canonical(p).string();
  return c == r || c.starts_with(r + static_cast<char>(fs::path::preferred_separator));
}

Json entry(const fs::directory_entry& e) {
  std::error_code ec;
  const bool folder = e.is_directory(ec);
  const auto when = fs::last_write_time(e.path(), ec);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(when).time_since_epoch())
                        .count();
  return Json{{"name", e.path().filename().string()},
              {"path", e.path().string()},
              {"folder", folder},
              {"size", folder ? 0 : static_cast<long long>(e.file_size(ec))},
              {"modified", secs}};
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// This machine's processes from /proc; where there is none (Windows), a
// few made-up ones.
Json processes(const std::string& sort, size_t limit) {
  Json rows = Json::array();
  std::error_code ec;
  if (!fs::is_directory("/proc", ec)) {
    for (int pid : {1, 412, 977})
      rows.push_back(Json{{"pid", pid}, {"name", pid == 1 ? "systemd" : "worker"}, {"user", "root"}, {"cpu", 0.0},
                          {"memory_mb", 10.0 * pid}, {"command", "/usr/bin/worker"}});
  }
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name = slurp(e.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.empty()) continue;
    std::string cmd = slurp(e.path() / "cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    long long pages = 0, rss = 0;
    std::istringstream(slurp(e.path() / "statm")) >> pages >> rss;
    rows.push_back(Json{{"pid", std::stoll(pid)},
                        {"name", name},
                        {"user", "root"},
                        {"cpu", 0.0},
                        {"memory_mb", static_cast<double>(rss) * 4096.0 / (1024.0 * 1024.0)},
                        {"command", cmd}});
  }
  const char* key = sort == "cpu" ? "cpu" : "memory_mb";
  std::stable_sort(rows.begin(), rows.end(), [key](const Json& a, const Json& b) { return a[key] > b[key]; });
  if (rows.size() > limit) rows.erase(rows.begin() + static_cast<long>(limit), rows.end());
  return rows;
}

}  // namespace

Json FakeServerAgent::answer(const std::string& action, const Json& payload) {
  const std::string path = text(member(payload, "path"));
  if (action == "server_status") return Json{{"agent_version", "test"}, {"uptime_sec", 3600}};
  if (action == "control") {
    const std::string what = text(member(payload, "action"));
    const std::string name = text(member(payload, "name"));
    if (what == "logs") return Json{{"stdout", name + ": started\n" + name + ": ready\n"}};
    static const std::map<std::string, std::string> DONE = {
        {"restart", "Restarted"}, {"stop", "Stopped"}, {"start", "Started"}};
    auto it = DONE.find(what);
    if (it == DONE.end()) return failure("Unknown control action: " + what);
    return Json{{"message", it->second + " " + name + "."}};
  }
  if (action == "list_dir") {
    if (path.empty()) {
      fs::directory_entry home(home_);
      return Json{{"path", ""},
                  {"parent", nullptr},
                  {"entries", Json::array({entry(home)})},
                  {"drives", Json::array({Json{{"name", "/"}, {"free_gb", 10.0}, {"total_gb", 20.0}}})},
                  {"truncated", false}};
    }
    if (!inside(home_, path) || !fs::is_directory(path)) return failure("No such folder: " + path);
    Json entries = Json::array();
    for (const auto& e : fs::directory_iterator(path)) entries.push_back(entry(e));
    const fs::path parent = fs::path(path).parent_path();
    return Json{{"path", path},
                {"parent", inside(home_, parent) ? Json(parent.string()) : Json(nullptr)},
                {"entries", entries},
                {"truncated", false}};
  }
  if (action == "manage_file") {
    const std::string op = text(member(payload, "op"));
    if (op == "mkdir" && member(payload, "name").is_null()) {
      // The console names the new folder's own path; its parent must exist.
      const fs::path made(path);
      if (!inside(home_, made) || !fs::is_directory(made.parent_path())) return failure("No such folder: " + path);
      std::error_code ec;
      if (!fs::create_directory(made, ec)) return failure(ec ? ec.message() : path + " already exists.");
      return Json{{"message", "Made " + made.filename().string() + "."}};
    }
    if (!inside(home_, path) || !fs::exists(path)) return failure("No such file or folder: " + path);
    std::error_code ec;
    std::string dest = text(member(payload, "destination"));
    if (!dest.empty() && fs::path(dest).is_relative()) dest = (fs::path(path).parent_path() / dest).string();
    if ((op == "rename" || op == "copy" || op == "move") && !inside(home_, dest))
      return failure("The destination is outside the test tree.");
    if (op == "read") {
      if (fs::is_directory(path)) return Json::object();
      std::string content = slurp(path);
      const bool truncated = content.size() > 200000;
      if (truncated) content.resize(200000);
      return Json{{"content", content}, {"truncated", truncated}};
    }
    if (op == "rename" || op == "move") fs::rename(path, dest, ec);
    else if (op == "copy") fs::copy(path, dest, fs::copy_options::recursive, ec);
    else if (op == "delete") fs::rename(path, home_ / ".pelbo-trash" / fs::path(path).filename(), ec);
    else if (op == "mkdir") fs::create_directories(fs::path(path) / text(member(payload, "name"), "New folder"), ec);
    else if (op == "zip" || op == "unzip") {
      const fs::path p(path);
      ProcessOptions run;
      run.cwd = p.parent_path().string();
      run.argv = op == "zip" ? std::vector<std::string>{"zip", "-qr", p.filename().string() + ".zip", p.filename().string()}
                             : std::vector<std::string>{"unzip", "-qo", p.filename().string()};
      const auto r = process_runner().run(run);
      if (!r.started || r.exit_code != 0) return failure(op + " failed: " + (r.started ? r.err : r.error));
    } else {
      return failure("Unknown file operation: " + op);
    }
    if (ec) return failure(ec.message());
    return Json{{"message", "Done: " + op + "."}};
  }
  if (action == "file_to_hub") {
    if (!inside(home_, path) || !fs::is_regular_file(path)) return failure("No such file: " + path);
    const std::string name = fs::path(path).filename().string();
    return Json{{"file", {{"url", "/files/" + name}, {"name", name}}}};
  }
  if (action == "run_shell") {
    const std::string cwd = text(member(payload, "cwd"));
    return run_fake_command(text(member(payload, "command")), cwd.empty() ? home_ : fs::path(cwd),
                            num(member(payload, "timeout")).value_or(18));
  }
  if (action == "list_processes") {
    return Json{{"processes", processes(text(member(payload, "sort"), "memory"),
                                        static_cast<size_t>(num(member(payload, "limit")).value_or(15)))}};
  }
  if (action == "apply_updates") return Json{{"message", "Installed 0 updates."}, {"installed", 0}};
  if (action == "reboot") return Json{{"message", "The server restarts in 1 minute."}};
  if (action == "cancel_reboot") return Json{{"message", "The restart is cancelled."}};
  if (action == "cleanup") return Json{{"message", "Cleaned " + text(member(payload, "what")) + "."}};
  if (action == "service_boot") return Json{{"message", "Boot start changed for " + text(member(payload, "name")) + "."}};
  // The System views: small plausible records; tests replace them with set_answer.
  if (action == "sys_updates") return Json{{"updates", Json::array()}, {"security", 0}, {"reboot_required", false}};
  if (action == "storage") return Json{{"disks", Json::array()}, {"cleanups", Json::array()}};
  if (action == "network") return Json{{"interfaces", Json::array()}, {"ports", Json::array()}};
  if (action == "security") return Json{{"firewall", "active"}, {"failed_logins", 0}};
  if (action == "services_list") return Json{{"services", Json::array()}};
  if (action == "timers") return Json{{"timers", Json::array()}};
  if (action == "journal") return Json{{"lines", Json::array()}};
  return failure("Unknown action: " + action);
}

}  // namespace pelbo::testing
