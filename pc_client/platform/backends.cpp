// What the backends of both systems share: the replaceable audio, media and
// status backends.
#include "platform/audio.h"
#include "platform/backend_slot.h"
#include "platform/media.h"
#include "platform/status_readings.h"
#include "platform/system_info.h"

namespace pelbo::platform {
namespace {

class UnavailableMedia final : public MediaBackend {
 public:
  bool available() override { return false; }
  std::optional<MediaSessionInfo> current_session() override { return std::nullopt; }
  std::optional<std::vector<unsigned char>> thumbnail(size_t) override { return std::nullopt; }
  bool command(MediaCommand, int64_t) override { return false; }
};

// The status command's readings: the system's own, as the telemetry reads them.
class SystemStatusReadings final : public StatusReadings {
 public:
  bool cpu_times(CpuTimes& out, std::string& error) override {
    auto times = platform::cpu_times();
    if (!times) return fail(error, "Could not read the CPU times.");
    out = *times;
    return true;
  }
  bool memory(MemoryReading& out, std::string& error) override {
    auto mem = memory_info();
    if (!mem || mem->total == 0) return fail(error, "Could not read the memory in use.");
    out = {mem->total, mem->available};
    return true;
  }
  bool battery(std::optional<BatteryReading>& out, std::string&) override {
    out.reset();
    if (auto b = platform::battery()) out = BatteryReading{b->percent, b->plugged};
    return true;
  }
  bool system_drive(DiskReading& out, std::string& error) override {
    auto disk = disk_usage(system_drive_root());
    if (!disk) return fail(error, "Could not read the system drive.");
    out = {disk->total, disk->free};
    return true;
  }

 private:
  static bool fail(std::string& error, const char* text) {
    error = text;
    return false;
  }
};

BackendSlot<StatusReadings>& status_slot() {
  static BackendSlot<StatusReadings> slot([]() -> std::shared_ptr<StatusReadings> {
    return std::make_shared<SystemStatusReadings>();
  });
  return slot;
}

BackendSlot<AudioBackend>& audio_slot() {
  static BackendSlot<AudioBackend> slot(make_system_audio_backend);
  return slot;
}

BackendSlot<MediaBackend>& media_slot() {
  static BackendSlot<MediaBackend> slot(make_system_media_backend);
  return slot;
}

}  // namespace

AudioBackend& audio_backend() { return audio_slot().get(); }
void set_audio_backend(std::shared_ptr<AudioBackend> backend) { audio_slot().set(std::move(backend)); }

std::shared_ptr<MediaBackend> unavailable_media_backend() { return std::make_shared<UnavailableMedia>(); }

MediaBackend& media_backend() { return media_slot().get(); }
void set_media_backend(std::shared_ptr<MediaBackend> backend) { media_slot().set(std::move(backend)); }

StatusReadings& status_readings() { return status_slot().get(); }
void set_status_readings(std::shared_ptr<StatusReadings> backend) { status_slot().set(std::move(backend)); }

}  // namespace pelbo::platform
