// System readings through the Win32 API.
#include "platform/system_info.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <lmcons.h>
#include <powrprof.h>

#include <algorithm>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "platform/win32/net_rows.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {
namespace {

double filetime_seconds(const FILETIME& t) {
  return static_cast<double>((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

// The layout CallNtPowerInformation(ProcessorInformation) fills, one per
// logical processor.
struct ProcessorPowerInformation {
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
};

std::optional<RTL_OSVERSIONINFOW> real_version() {
  using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  RTL_OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!fn || fn(&v) != 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<CpuTimes> cpu_times() {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // Kernel time includes the idle time.
  CpuTimes t;
  t.total = filetime_seconds(kernel) + filetime_seconds(user);
  t.idle = filetime_seconds(idle);
  return t;
}

std::optional<double> cpu_freq_mhz() {
  std::vector<ProcessorPowerInformation> info(static_cast<size_t>(logical_cpu_count()));
  ULONG bytes = static_cast<ULONG>(info.size() * sizeof(ProcessorPowerInformation));
  if (CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), bytes) != 0) return std::nullopt;
  if (info[0].CurrentMhz == 0) return std::nullopt;
  return static_cast<double>(info[0].CurrentMhz);
}

int logical_cpu_count() {
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n ? static_cast<int>(n) : 1;
}

std::optional<int> physical_cpu_count() {
  DWORD bytes = 0;
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &bytes);
  if (bytes == 0) return std::nullopt;
  std::vector<unsigned char> buf(bytes);
  auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data());
  if (!GetLogicalProcessorInformationEx(RelationProcessorCore, first, &bytes)) return std::nullopt;
  int cores = 0;
  for (DWORD off = 0; off < bytes;) {
    auto* rec = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data() + off);
    if (rec->Size == 0) break;
    if (rec->Relationship == RelationProcessorCore) ++cores;
    off += rec->Size;
  }
  if (cores == 0) return std::nullopt;
  return cores;
}

std::optional<MemoryInfo> memory_info() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  if (!GlobalMemoryStatusEx(&m) || m.ullTotalPhys == 0) return std::nullopt;
  return MemoryInfo{m.ullTotalPhys, m.ullAvailPhys};
}

std::optional<DiskUsage> disk_usage(const std::string& path) {
  ULARGE_INTEGER free_to_caller, total, total_free;
  if (!GetDiskFreeSpaceExW(to_wide(path).c_str(), &free_to_caller, &total, &total_free)) return std::nullopt;
  return DiskUsage{total.QuadPart, free_to_caller.QuadPart, total.QuadPart - total_free.QuadPart};
}

std::string system_drive_root() {
  auto drive = get_env("SystemDrive");
  return (drive && !drive->empty() ? *drive : std::string("C:")) + "\\";
}

namespace win32 {

bool is_real_adapter(const MIB_IF_ROW2& row) {
  const auto& flags = row.InterfaceAndOperStatusFlags;
  return flags.HardwareInterface && !flags.FilterInterface && row.Type != IF_TYPE_SOFTWARE_LOOPBACK &&
         row.Type != IF_TYPE_TUNNEL;
}

NetCounters adapter_totals(const MIB_IF_ROW2* rows, std::size_t count) {
  NetCounters c;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_real_adapter(rows[i])) continue;
    c.sent += rows[i].OutOctets;
    c.received += rows[i].InOctets;
  }
  return c;
}

}  // namespace win32

std::optional<NetCounters> net_counters() {
  MIB_IF_TABLE2* table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR || !table) return std::nullopt;
  NetCounters c = win32::adapter_totals(table->Table, table->NumEntries);
  FreeMibTable(table);
  return c;
}

std::optional<BatteryInfo> battery() {
  SYSTEM_POWER_STATUS s{};
  if (!GetSystemPowerStatus(&s)) return std::nullopt;
  // 128: no system battery; 255: the status is unknown.
  if (s.BatteryFlag == 128 || s.BatteryFlag == 255 || s.BatteryLifePercent == 255) return std::nullopt;
  BatteryInfo b;
  b.percent = s.BatteryLifePercent;
  b.plugged = s.ACLineStatus == 1;
  if (!b.plugged && s.BatteryLifeTime != DWORD(-1)) b.secs_left = static_cast<long long>(s.BatteryLifeTime);
  return b;
}

std::optional<double> idle_seconds() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  if (!GetLastInputInfo(&info)) return std::nullopt;
  return ticks_between(info.dwTime, GetTickCount()) / 1000.0;
}

std::optional<std::string> process_file_name(uint64_t pid) {
  auto path = win32::process_image_path(static_cast<DWORD>(pid));
  if (!path) return std::nullopt;
  size_t slash = path->find_last_of("\\/");
  return slash == std::string::npos ? *path : path->substr(slash + 1);
}

std::optional<ForegroundWindow> foreground_window() {
  HWND hwnd = GetForegroundWindow();
  if (!hwnd) return std::nullopt;
  ForegroundWindow w;
  int len = GetWindowTextLengthW(hwnd);
  if (len > 0) {
    std::wstring title(static_cast<size_t>(len) + 1, L'\0');
    int got = GetWindowTextW(hwnd, title.data(), len + 1);
    w.title = from_wide(std::wstring_view(title.data(), static_cast<size_t>(std::max(got, 0))));
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid) w.process = process_file_name(pid);
  return w;
}

std::optional<double> boot_time() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts from 1601; Unix time from 1970.
  double unix_now = filetime_seconds(now) - 11644473600.0;
  return unix_now - static_cast<double>(GetTickCount64()) / 1000.0;
}

std::optional<std::string> local_ipv4_toward(const std::string& ip, int port) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return std::nullopt;
  std::optional<std::string> out;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    sockaddr_in local{};
    int len = sizeof local;
    char buf[INET_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) == 1 &&
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf))
      out = buf;
    closesocket(s);
  }
  WSACleanup();
  return out;
}

OsFacts os_facts() {
  OsFacts f;
  std::optional<WindowsVersion> version;
  if (auto v = real_version()) {
    version = WindowsVersion{v->dwMajorVersion, v->dwMinorVersion, v->dwBuildNumber};
    f.os_version = std::to_string(v->dwMajorVersion) + "." + std::to_string(v->dwMinorVersion) + "." +
                   std::to_string(v->dwBuildNumber);
  }
  f.os = windows_platform_name(version);
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: f.machine = "AMD64"; break;
    case PROCESSOR_ARCHITECTURE_ARM64: f.machine = "ARM64"; break;
    case PROCESSOR_ARCHITECTURE_INTEL: f.machine = "x86"; break;
    default: f.machine = get_env("PROCESSOR_ARCHITECTURE").value_or("");
  }
  return f;
}

std::string cpu_model() {
  wchar_t buf[256] = {};
  DWORD bytes = sizeof buf - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString",
                   RRF_RT_REG_SZ, nullptr, buf, &bytes) == ERROR_SUCCESS) {
    std::string name = trim(from_wide(std::wstring_view(buf, wcsnlen(buf, 255))));
    if (!name.empty()) return name;
  }
  // The system's own processor text, as in "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel".
  return trim(get_env("PROCESSOR_IDENTIFIER").value_or(""));
}

std::string user_name() {
  wchar_t buf[UNLEN + 1];
  DWORD n = UNLEN + 1;
  if (GetUserNameW(buf, &n) && n > 1) return from_wide(std::wstring_view(buf, n - 1));
  return "";
}

std::optional<DisplayFacts> display_facts() {
  int monitors = GetSystemMetrics(SM_CMONITORS);
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (monitors <= 0 || w <= 0 || h <= 0) return std::nullopt;
  return DisplayFacts{monitors, w, h};
}

}  // namespace pelbo::platform
