// Processes from /proc. Times arrive in clock ticks and are turned into the
// same 100-ns units as on Windows; the create time is the start time after
// boot plus the boot time, so a reused process id reads as a new process.
#include "platform/process_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/linux/proc_stat.h"
#include "platform/system_info.h"

namespace pelbo::platform {
namespace {

using linux_proc::read_stat;
using linux_proc::ticks_to_100ns;

uint64_t boot_time_100ns() { return static_cast<uint64_t>(boot_time().value_or(0)) * 10000000ull; }

// The kernel keeps only 15 bytes of a name; the executable's file name, or
// the first argument's, gives the whole of a cut one.
std::string full_name(const std::string& pid, const std::string& comm) {
  if (comm.size() < 15) return comm;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
  std::string name = ec ? std::string() : exe.filename().string();
  if (name.empty()) {
    std::ifstream in("/proc/" + pid + "/cmdline");
    std::string arg0;
    std::getline(in, arg0, '\0');
    name = std::filesystem::path(arg0).filename().string();
  }
  return name.rfind(comm, 0) == 0 ? name : comm;
}

template <class Fn>
bool for_each_pid(Fn&& fn) {
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    fn(name);
  }
  closedir(dir);
  return true;
}

}  // namespace

std::optional<RawSnapshot> raw_snapshot() {
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  RawSnapshot snap;
  bool ok = for_each_pid([&](const std::string& pid) {
    auto s = read_stat(pid);
    if (!s) return;  // ended meanwhile
    RawProcess p;
    p.name = full_name(pid, s->comm);
    p.create_time = boot_time_100ns() + ticks_to_100ns(s->starttime);
    p.cpu_time = ticks_to_100ns(s->utime + s->stime);
    p.working_set = s->rss_pages * page;
    p.threads = s->threads;
    snap.emplace_back(std::strtoull(pid.c_str(), nullptr, 10), std::move(p));
  });
  if (!ok) return std::nullopt;
  return snap;
}

std::vector<WalkedProcess> walk_processes() {
  std::vector<WalkedProcess> out;
  auto snap = raw_snapshot();
  if (!snap) return out;
  for (auto& [pid, p] : *snap) out.push_back({pid, p.name, p.create_time, p.cpu_time, p.working_set});
  return out;
}

}  // namespace pelbo::platform
