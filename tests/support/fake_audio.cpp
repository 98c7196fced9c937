#include "support/fake_audio.h"

#include <stdexcept>

namespace pelbo::testing {
namespace {

class Endpoint final : public platform::SpeakerEndpoint {
 public:
  explicit Endpoint(FakeAudioBackend& b) : b_(b) {}
  double master_scalar() override {
    if (b_.read_failure) throw std::runtime_error(*b_.read_failure);
    return b_.scalar;
  }
  void set_master_scalar(double level) override { b_.scalar = level; }
  bool muted() override {
    if (b_.read_failure) throw std::runtime_error(*b_.read_failure);
    return b_.muted;
  }
  void set_muted(bool muted) override { b_.muted = muted; }

 private:
  FakeAudioBackend& b_;
};

class Session final : public platform::AudioSession {
 public:
  explicit Session(FakeSessionState& s) : s_(s) {}
  uint32_t process_id() override { return s_.pid; }
  std::string process_name() override { return s_.name; }
  void set_volume(double level) override { s_.volume = level; }
  void set_muted(bool muted) override { s_.muted = muted; }

 private:
  FakeSessionState& s_;
};

}  // namespace

std::unique_ptr<platform::SpeakerEndpoint> FakeAudioBackend::open_speakers() {
  if (!has_endpoint) return nullptr;
  return std::make_unique<Endpoint>(*this);
}

std::vector<std::unique_ptr<platform::AudioSession>> FakeAudioBackend::sessions() {
  if (sessions_failure) throw std::runtime_error(*sessions_failure);
  std::vector<std::unique_ptr<platform::AudioSession>> out;
  for (auto& s : sessions_state) out.push_back(std::make_unique<Session>(s));
  return out;
}

bool FakeAudioBackend::press_media_key(platform::MediaKey key, int times) {
  if (!keys_work) return false;
  presses.emplace_back(key, times);
  return true;
}

std::optional<std::vector<unsigned char>> FakeMediaBackend::thumbnail(size_t max_bytes) {
  asked_max_bytes = max_bytes;
  return cover;
}

bool FakeMediaBackend::command(platform::MediaCommand command, int64_t position) {
  commands.emplace_back(command, position);
  return accept;
}

ScopedFakeAudio::ScopedFakeAudio() {
  platform::set_audio_backend(audio);
  platform::set_media_backend(media);
}

ScopedFakeAudio::~ScopedFakeAudio() {
  platform::set_audio_backend(nullptr);
  platform::set_media_backend(nullptr);
}

}  // namespace pelbo::testing
