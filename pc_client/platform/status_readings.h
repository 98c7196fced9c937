// The few readings of the status command: CPU times, memory, battery and the
// system drive. The system's backend reads them as the telemetry does
// (platform/system_info.h); tests replace it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelbo::platform {

struct CpuTimes {
  double idle = 0;   // seconds (or ticks) spent idle, since some origin
  double total = 0;  // all time, same unit and origin
};

struct MemoryReading {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
};

struct BatteryReading {
  double percent = 0;
  bool plugged = false;
};

struct DiskReading {
  std::uint64_t total = 0;  // bytes
  std::uint64_t free = 0;   // bytes
};

// Each reading returns false with `error` set when it failed.
class StatusReadings {
 public:
  virtual ~StatusReadings() = default;
  virtual bool cpu_times(CpuTimes& out, std::string& error) = 0;
  virtual bool memory(MemoryReading& out, std::string& error) = 0;
  // `out` stays empty on a PC without a battery.
  virtual bool battery(std::optional<BatteryReading>& out, std::string& error) = 0;
  virtual bool system_drive(DiskReading& out, std::string& error) = 0;
};

StatusReadings& status_readings();
void set_status_readings(std::shared_ptr<StatusReadings> backend);

}  // namespace pelbo::platform
