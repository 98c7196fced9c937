// Processes from /proc: the list, the facts about one process (its stat
// line and argument list) and the tree; ending by signal.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/backend_slot.h"
#include "platform/linux/proc_stat.h"
#include "platform/processes.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

std::string first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel keeps 15 bytes of a name; the program's file or first argument
// gives the whole of it.
std::string process_name(const fs::path& dir, const std::string& exe_path) {
  std::string comm = first_line(dir / "comm");
  if (comm.size() < 15) return comm;
  for (std::string whole : {base_name(exe_path), base_name(first_line(dir / "cmdline").c_str())}) {
    if (whole.size() > comm.size() && whole.compare(0, comm.size(), comm) == 0) return whole;
  }
  return comm;
}

class LinuxProcesses final : public Processes {
 public:
  std::vector<ProcessEntry> list() override {
    std::vector<ProcessEntry> rows;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator("/proc", ec)) {
      const std::string id = item.path().filename().string();
      if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
      ProcessEntry row;
      row.pid = std::stoll(id);
      std::error_code link_ec;
      fs::path exe = fs::read_symlink(item.path() / "exe", link_ec);
      if (!link_ec) row.exe_path = exe.string();
      row.name = process_name(item.path(), row.exe_path);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  EndOutcome end(long long pid, bool force) override {
    if (pid <= 0) return EndOutcome::failed;
    if (::kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) == 0) return EndOutcome::ended;
    if (errno == ESRCH) return EndOutcome::gone;
    if (errno == EPERM) return EndOutcome::denied;
    return EndOutcome::failed;
  }

  long long own_pid() override { return ::getpid(); }
};

BackendSlot<Processes> slot([]() -> std::shared_ptr<Processes> { return std::make_shared<LinuxProcesses>(); });

}  // namespace

std::optional<ProcessFacts> process_facts(long long pid) {
  if (pid <= 0) return std::nullopt;
  const std::string id = std::to_string(pid);
  auto stat = linux_proc::read_stat(id);
  if (!stat) return std::nullopt;
  ProcessFacts facts;
  facts.zombie = stat->state == 'Z' || stat->state == 'X';
  facts.alive = !facts.zombie;
  facts.started = linux_proc::start_seconds(*stat);
  facts.parent = stat->ppid;
  // The arguments, each ended by a NUL byte.
  std::ifstream in("/proc/" + id + "/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) facts.argv.push_back(arg);
  return facts;
}

std::vector<ProcessLink> process_links() {
  std::vector<ProcessLink> links;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/proc", ec)) {
    const std::string id = item.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = linux_proc::read_stat(id);
    if (!stat) continue;  // ended meanwhile
    links.push_back({std::stoll(id), stat->ppid, linux_proc::start_seconds(*stat)});
  }
  return links;
}

Processes& processes() { return slot.get(); }
void set_processes(std::shared_ptr<Processes> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
