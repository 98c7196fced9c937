// The /proc/<pid>/stat line, read by the process snapshot and the process
// facts, and the clock-tick arithmetic of its times.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/system_info.h"

namespace pelbo::platform::linux_proc {

struct StatLine {
  std::string comm;
  char state = '?';
  long long ppid = 0;
  uint64_t utime = 0, stime = 0, starttime = 0, rss_pages = 0;
  uint32_t threads = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ...". The name may hold blanks
// and parentheses, so it ends at the last ")".
inline std::optional<StatLine> read_stat(const std::string& pid) {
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
  // Fields from 3 (state) on; ppid is 4, utime 14, stime 15, threads 20,
  // starttime 22, rss 24.
  char* p = close_paren + 1;
  for (int field = 3; field <= 24; ++field) {
    while (*p == ' ') ++p;
    if (!*p) return std::nullopt;
    char* end = p;
    uint64_t v = std::strtoull(p, &end, 10);
    if (end == p) {
      if (field == 3) s.state = *p;
      while (*end && *end != ' ') ++end;
    }
    if (field == 4) s.ppid = static_cast<long long>(v);
    if (field == 14) s.utime = v;
    if (field == 15) s.stime = v;
    if (field == 20) s.threads = static_cast<uint32_t>(v);
    if (field == 22) s.starttime = v;
    if (field == 24) s.rss_pages = v;
    p = end;
  }
  return s;
}

inline uint64_t ticks_per_second() {
  static const uint64_t hz = [] {
    long v = sysconf(_SC_CLK_TCK);
    return v > 0 ? static_cast<uint64_t>(v) : 100ull;
  }();
  return hz;
}

inline uint64_t ticks_to_100ns(uint64_t ticks) { return ticks * 10000000ull / ticks_per_second(); }

// The start time in Unix seconds: the boot time plus the ticks after boot.
inline std::optional<double> start_seconds(const StatLine& s) {
  auto boot = boot_time();
  if (!boot) return std::nullopt;
  return *boot + static_cast<double>(s.starttime) / static_cast<double>(ticks_per_second());
}

}  // namespace pelbo::platform::linux_proc
