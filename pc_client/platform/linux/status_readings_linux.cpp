// Status readings from /proc, /sys/class/power_supply and statvfs.
#include <sys/statvfs.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backend_slot.h"
#include "platform/status_readings.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

std::string read_word(const fs::path& path) {
  std::ifstream in(path);
  std::string word;
  in >> word;
  return word;
}

class LinuxStatusReadings final : public StatusReadings {
 public:
  bool cpu_times(CpuTimes& out, std::string& error) override {
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label;
    if (label != "cpu") {
      error = "Could not read /proc/stat";
      return false;
    }
    // user nice system idle iowait irq softirq steal (guest time is in user).
    double value = 0;
    out = {};
    for (int i = 0; i < 8 && in >> value; ++i) {
      out.total += value;
      if (i == 3 || i == 4) out.idle += value;
    }
    return true;
  }

  bool memory(MemoryReading& out, std::string& error) override {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    out = {};
    while (in >> key >> kib) {
      std::getline(in, unit);
      if (key == "MemTotal:") out.total = kib * 1024;
      if (key == "MemAvailable:") out.available = kib * 1024;
    }
    if (out.total == 0) {
      error = "Could not read /proc/meminfo";
      return false;
    }
    return true;
  }

  bool battery(std::optional<BatteryReading>& out, std::string&) override {
    out.reset();
    std::error_code ec;
    for (const auto& supply : fs::directory_iterator("/sys/class/power_supply", ec)) {
      if (read_word(supply.path() / "type") != "Battery") continue;
      const std::string capacity = read_word(supply.path() / "capacity");
      double percent = 0;
      auto [end, parse_error] = std::from_chars(capacity.data(), capacity.data() + capacity.size(), percent);
      if (capacity.empty() || parse_error != std::errc() || end != capacity.data() + capacity.size()) continue;
      out = BatteryReading{percent, read_word(supply.path() / "status") != "Discharging"};
      return true;
    }
    return true;
  }

  bool system_drive(DiskReading& out, std::string& error) override {
    struct statvfs vfs {};
    if (::statvfs("/", &vfs) != 0) {
      error = "Could not read the root file system";
      return false;
    }
    out.total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    out.free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return true;
  }
};

BackendSlot<StatusReadings> slot([]() -> std::shared_ptr<StatusReadings> {
  return std::make_shared<LinuxStatusReadings>();
});

}  // namespace

StatusReadings& status_readings() { return slot.get(); }
void set_status_readings(std::shared_ptr<StatusReadings> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
