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

#include "platform/system_info.h"

namespace pelbo::platform {
namespace {

struct StatLine {
  std::string comm;
  uint64_t utime = 0, stime = 0, starttime = 0, rss_pages = 0;
  uint32_t threads = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ...". The name may hold blanks
// and parentheses, so it ends at the last ")".
std::optional<StatLine> read_stat(const std::string& pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid.c_str());
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  char* open_paren = std::strchr(buf, '(');
  char* close_paren = std::strrchr(buf, ')');
  if (!open_paren || !close_paren || close_paren < open_paren) return std::nullopt;
  StatLine s;
  s.comm.assign(open_paren + 1, close_paren);
  // Fields from 3 (state) on; utime is 14, stime 15, threads 20, starttime 22, rss 24.
  char* p = close_paren + 1;
  for (int field = 3; field <= 24; ++field) {
    while (*p == ' ') ++p;
    if (!*p) return std::nullopt;
    char* end = p;
    uint64_t v = std::strtoull(p, &end, 10);
    if (end == p)
      while (*end && *end != ' ') ++end;  // the state letter
    if (field == 14) s.utime = v;
    if (field == 15) s.stime = v;
    if (field == 20) s.threads = static_cast<uint32_t>(v);
    if (field == 22) s.starttime = v;
    if (field == 24) s.rss_pages = v;
    p = end;
  }
  return s;
}

uint64_t boot_time_100ns() { return static_cast<uint64_t>(boot_time().value_or(0)) * 10000000ull; }

uint64_t ticks_to_100ns(uint64_t ticks) {
  static const uint64_t hz = [] {
    long v = sysconf(_SC_CLK_TCK);
    return v > 0 ? static_cast<uint64_t>(v) : 100ull;
  }();
  return ticks * 10000000ull / hz;
}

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
