// The machine's live readings and fixed facts: CPU times and clock, memory,
// drive space, network counters, battery, idle time, the foreground window,
// boot time and the system's names. A reading the system cannot give is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status_readings.h"

namespace pelbo::platform {

// Whole-machine CPU time in seconds: all kinds added up, and the idle part
// (with waiting for input and output where the system counts it).
std::optional<CpuTimes> cpu_times();

// The current processor clock in MHz.
std::optional<double> cpu_freq_mhz();

int logical_cpu_count();  // at least 1
std::optional<int> physical_cpu_count();

struct MemoryInfo {
  uint64_t total = 0;
  uint64_t available = 0;
};
std::optional<MemoryInfo> memory_info();

struct DiskUsage {
  uint64_t total = 0;
  uint64_t free = 0;  // free to the caller
  uint64_t used = 0;
};
std::optional<DiskUsage> disk_usage(const std::string& path);

// The system drive's root: %SystemDrive% (or "C:") with a "\" on Windows;
// "/" elsewhere.
std::string system_drive_root();

// Bytes sent and received by all network adapters together.
struct NetCounters {
  uint64_t sent = 0;
  uint64_t received = 0;
};
std::optional<NetCounters> net_counters();

// None when the PC has no battery or it cannot be read.
struct BatteryInfo {
  double percent = 0;
  bool plugged = false;
  std::optional<long long> secs_left;  // the system's estimate, on battery only
};
std::optional<BatteryInfo> battery();

// Milliseconds between two readings of a 32-bit tick counter that may have
// wrapped in between (after 49.7 days).
inline uint32_t ticks_between(uint32_t earlier, uint32_t now) { return now - earlier; }

// Seconds since the last keyboard or mouse input; none where the system
// does not tell.
std::optional<double> idle_seconds();

// The file name of a process's program, such as "chrome.exe"; none when it
// cannot be read.
std::optional<std::string> process_file_name(uint64_t pid);

struct ForegroundWindow {
  std::string title;                   // as the window gives it, untrimmed
  std::optional<std::string> process;  // file name of its process
};
std::optional<ForegroundWindow> foreground_window();

// When the system started, Unix seconds.
std::optional<double> boot_time();

// The local IPv4 address the system picks for traffic to `ip`:`port` (a
// UDP "connect", which sends nothing).
std::optional<std::string> local_ipv4_toward(const std::string& ip, int port);

// A Windows version as the kernel reports it.
struct WindowsVersion {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
};
// The system's platform name: "Windows 11" from build 22000 on, else
// "Windows " and the release name ("10", "8.1" for 6.3, "8" for 6.2, "7" for
// 6.1, "<major>.<minor>" for others); "Windows" when the version is unknown.
std::string windows_platform_name(const std::optional<WindowsVersion>& version);

struct OsFacts {
  std::string os;          // windows_platform_name, or "Linux 6.1.0"
  std::string os_version;  // "10.0.22631"
  std::string machine;     // "AMD64", "x86_64"
};
OsFacts os_facts();

// The processor's own name, trimmed; empty when unknown.
std::string cpu_model();

// The signed-in user's name; empty when unknown.
std::string user_name();

struct DisplayFacts {
  int monitors = 0;
  int width = 0;
  int height = 0;
};
std::optional<DisplayFacts> display_facts();

}  // namespace pelbo::platform
