// System readings from /proc, statvfs and /sys.
#include "platform/system_info.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/text.h"

namespace pelbo::platform {
namespace {

std::optional<std::string> read_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return trim(line);
}

std::optional<double> read_number(const std::filesystem::path& path) {
  auto line = read_line(path);
  if (!line || line->empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(line->c_str(), &end);
  if (end == line->c_str()) return std::nullopt;
  return v;
}

// "key : value" lines of /proc/cpuinfo.
std::vector<std::pair<std::string, std::string>> cpuinfo() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    out.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return out;
}

}  // namespace

std::optional<CpuTimes> cpu_times() {
  std::ifstream in("/proc/stat");
  std::string label;
  if (!(in >> label) || label != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal (guest time is inside user)
  double v[8] = {};
  for (double& x : v)
    if (!(in >> x)) return std::nullopt;
  double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (hz <= 0) hz = 100;
  CpuTimes t;
  for (double x : v) t.total += x / hz;
  t.idle = (v[3] + v[4]) / hz;
  return t;
}

std::optional<double> cpu_freq_mhz() {
  if (auto khz = read_number("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq")) return *khz / 1000.0;
  for (auto& [key, value] : cpuinfo())
    if (key == "cpu MHz") return std::strtod(value.c_str(), nullptr);
  return std::nullopt;
}

int logical_cpu_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

std::optional<int> physical_cpu_count() {
  std::set<std::pair<std::string, std::string>> cores;
  std::string physical;
  for (auto& [key, value] : cpuinfo()) {
    if (key == "physical id") physical = value;
    if (key == "core id") cores.emplace(physical, value);
  }
  if (cores.empty()) return std::nullopt;
  return static_cast<int>(cores.size());
}

std::optional<MemoryInfo> memory_info() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::optional<uint64_t> total, available;
  while (in >> key >> kib) {
    if (key == "MemTotal:") total = kib * 1024;
    if (key == "MemAvailable:") available = kib * 1024;
    in.ignore(1 << 10, '\n');
  }
  if (!total || !available || *total == 0) return std::nullopt;
  return MemoryInfo{*total, *available};
}

std::optional<DiskUsage> disk_usage(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  uint64_t unit = st.f_frsize;
  return DiskUsage{uint64_t(st.f_blocks) * unit, uint64_t(st.f_bavail) * unit, uint64_t(st.f_blocks - st.f_bfree) * unit};
}

std::string system_drive_root() { return "/"; }

std::optional<NetCounters> net_counters() {
  std::ifstream in("/proc/net/dev");
  std::string line;
  std::getline(in, line);  // two heading lines
  std::getline(in, line);
  NetCounters c;
  bool any = false;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    uint64_t v[9] = {};
    for (uint64_t& x : v) fields >> x;
    if (!fields) continue;
    c.received += v[0];  // received bytes, then 7 more columns, then sent bytes
    c.sent += v[8];
    any = true;
  }
  if (!any) return std::nullopt;
  return c;
}

std::optional<BatteryInfo> battery() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::optional<fs::path> bat;
  bool mains_online = false;
  for (auto& entry : fs::directory_iterator("/sys/class/power_supply", ec)) {
    auto type = read_line(entry.path() / "type").value_or("");
    if (type == "Battery" && !bat && read_line(entry.path() / "present").value_or("1") == "1") bat = entry.path();
    if (type == "Mains" && read_line(entry.path() / "online").value_or("0") == "1") mains_online = true;
  }
  if (!bat) return std::nullopt;
  auto capacity = read_number(*bat / "capacity");
  if (!capacity) return std::nullopt;
  BatteryInfo b;
  b.percent = *capacity;
  auto status = read_line(*bat / "status").value_or("");
  b.plugged = mains_online || status == "Charging" || status == "Full";
  if (!b.plugged) {
    auto now = read_number(*bat / "energy_now"), rate = read_number(*bat / "power_now");
    if (!now || !rate) now = read_number(*bat / "charge_now"), rate = read_number(*bat / "current_now");
    if (now && rate && *rate > 0) b.secs_left = static_cast<long long>(*now / *rate * 3600);
  }
  return b;
}

// X11 keeps its idle time behind an extension the agent does not load.
std::optional<double> idle_seconds() { return std::nullopt; }

std::optional<std::string> process_file_name(uint64_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || exe.filename().empty()) return std::nullopt;
  return exe.filename().string();
}

std::optional<ForegroundWindow> foreground_window() { return std::nullopt; }

// The kernel's btime stays the same while the system runs: read once.
std::optional<double> boot_time() {
  static const std::optional<double> value = []() -> std::optional<double> {
    std::ifstream in("/proc/stat");
    std::string key;
    while (in >> key) {
      if (key == "btime") {
        double v = 0;
        if (in >> v) return v;
        return std::nullopt;
      }
      in.ignore(1 << 16, '\n');
    }
    return std::nullopt;
  }();
  return value;
}

std::optional<std::string> local_ipv4_toward(const std::string& ip, int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  std::optional<std::string> out;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char buf[INET_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) == 1 &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
      inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf))
    out = buf;
  close(fd);
  return out;
}

OsFacts os_facts() {
  utsname u{};
  if (uname(&u) != 0) return {"Linux", "", ""};
  // The release ("Linux 6.1.0-18-amd64") says it all. The kernel's build
  // string ("#1 SMP PREEMPT_DYNAMIC …") says nothing a user needs, and the
  // release's last dotted piece is no build number, so there is no version
  // text beside it: the device line shows no build.
  return {std::string("Linux ") + u.release, "", u.machine};
}

std::string cpu_model() {
  for (auto& [key, value] : cpuinfo())
    if (key == "model name" || key == "Processor" || key == "cpu model") return value;
  return "";
}

std::string user_name() {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return "";
}

// The monitors belong to the window facility, which Linux stands in for.
std::optional<DisplayFacts> display_facts() { return std::nullopt; }

}  // namespace pelbo::platform
