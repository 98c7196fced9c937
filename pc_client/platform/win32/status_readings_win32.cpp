// Status readings from the system's counters.
#include <windows.h>

#include "platform/backend_slot.h"
#include "platform/status_readings.h"

namespace pelbo::platform {
namespace {

double seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return double(v.QuadPart) / 1e7;
}

std::string failed(const char* call) { return std::string(call) + " failed with error " + std::to_string(GetLastError()); }

class Win32StatusReadings final : public StatusReadings {
 public:
  bool cpu_times(CpuTimes& out, std::string& error) override {
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user)) {
      error = failed("GetSystemTimes");
      return false;
    }
    out.idle = seconds(idle);
    out.total = seconds(kernel) + seconds(user);  // kernel time includes idle time
    return true;
  }

  bool memory(MemoryReading& out, std::string& error) override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
      error = failed("GlobalMemoryStatusEx");
      return false;
    }
    out.total = status.ullTotalPhys;
    out.available = status.ullAvailPhys;
    return true;
  }

  bool battery(std::optional<BatteryReading>& out, std::string& error) override {
    out.reset();
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) {
      error = failed("GetSystemPowerStatus");
      return false;
    }
    const bool no_battery = (status.BatteryFlag & 128) || status.BatteryFlag == 255 || status.BatteryLifePercent == 255;
    if (!no_battery) out = BatteryReading{double(status.BatteryLifePercent), status.ACLineStatus == 1};
    return true;
  }

  bool system_drive(DiskReading& out, std::string& error) override {
    ULARGE_INTEGER free_to_caller, total, free;
    if (!GetDiskFreeSpaceExW(L"C:\\", &free_to_caller, &total, &free)) {
      error = failed("GetDiskFreeSpaceExW");
      return false;
    }
    out.total = total.QuadPart;
    out.free = free_to_caller.QuadPart;
    return true;
  }
};

BackendSlot<StatusReadings> slot([]() -> std::shared_ptr<StatusReadings> {
  return std::make_shared<Win32StatusReadings>();
});

}  // namespace

StatusReadings& status_readings() { return slot.get(); }
void set_status_readings(std::shared_ptr<StatusReadings> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
