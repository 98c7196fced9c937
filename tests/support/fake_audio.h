// Audio and media backends for tests: the speakers, sessions and media
// session are plain state that a test sets and inspects.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/media.h"

namespace pelbo::testing {

struct FakeSessionState {
  uint32_t pid = 0;
  std::string name;  // image name; empty: unreadable
  double volume = 1.0;
  bool muted = false;
};

class FakeAudioBackend final : public platform::AudioBackend {
 public:
  // The speakers; without them open_speakers() gives null.
  bool has_endpoint = true;
  double scalar = 0.5;
  bool muted = false;
  // Reading the endpoint throws this text when set.
  std::optional<std::string> read_failure;
  bool keys_work = true;
  std::vector<std::pair<platform::MediaKey, int>> presses;
  std::vector<FakeSessionState> sessions_state;
  std::optional<std::string> sessions_failure;

  std::unique_ptr<platform::SpeakerEndpoint> open_speakers() override;
  std::vector<std::unique_ptr<platform::AudioSession>> sessions() override;
  bool press_media_key(platform::MediaKey key, int times) override;
};

class FakeMediaBackend final : public platform::MediaBackend {
 public:
  bool is_available = true;
  std::optional<platform::MediaSessionInfo> session;
  std::optional<std::vector<unsigned char>> cover;
  size_t asked_max_bytes = 0;
  bool accept = true;
  std::vector<std::pair<platform::MediaCommand, int64_t>> commands;

  bool available() override { return is_available; }
  std::optional<platform::MediaSessionInfo> current_session() override { return session; }
  std::optional<std::vector<unsigned char>> thumbnail(size_t max_bytes) override;
  bool command(platform::MediaCommand command, int64_t position) override;
};

// Installs the fakes for the life of a test and puts the system's back.
struct ScopedFakeAudio {
  std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
  std::shared_ptr<FakeMediaBackend> media = std::make_shared<FakeMediaBackend>();
  ScopedFakeAudio();
  ~ScopedFakeAudio();
};

}  // namespace pelbo::testing
