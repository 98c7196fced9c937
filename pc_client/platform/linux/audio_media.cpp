// Linux has no Core Audio sessions or media transport session: the
// backends say so instead of pretending.
#include <stdexcept>

#include "platform/audio.h"
#include "platform/media.h"
#include "platform/platform.h"

namespace pelbo::platform {
namespace {

class UnavailableAudio final : public AudioBackend {
 public:
  std::unique_ptr<SpeakerEndpoint> open_speakers() override { return nullptr; }
  std::vector<std::unique_ptr<AudioSession>> sessions() override {
    throw std::runtime_error(not_available("App volume control"));
  }
  bool press_media_key(MediaKey, int) override { return false; }
};

}  // namespace

std::shared_ptr<AudioBackend> make_system_audio_backend() { return std::make_shared<UnavailableAudio>(); }
std::shared_ptr<MediaBackend> make_system_media_backend() { return unavailable_media_backend(); }

}  // namespace pelbo::platform
