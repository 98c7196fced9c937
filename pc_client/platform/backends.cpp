// What the backends of both systems share: the replaceable audio and media
// backends, and the snapshot's record keeping.
#include "platform/audio.h"
#include "platform/backend_slot.h"
#include "platform/media.h"
#include "platform/process_snapshot.h"

namespace pelbo::platform {
namespace {

class UnavailableMedia final : public MediaBackend {
 public:
  bool available() override { return false; }
  std::optional<MediaSessionInfo> current_session() override { return std::nullopt; }
  std::optional<std::vector<unsigned char>> thumbnail(size_t) override { return std::nullopt; }
  bool command(MediaCommand, int64_t) override { return false; }
};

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

void put_process(RawSnapshot& snapshot, uint64_t pid, RawProcess process) {
  for (auto& [id, p] : snapshot)
    if (id == pid) {
      p = std::move(process);
      return;
    }
  snapshot.emplace_back(pid, std::move(process));
}

}  // namespace pelbo::platform
