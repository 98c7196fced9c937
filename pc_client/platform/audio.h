// The default speakers' master volume and the applications' audio sessions
// (Core Audio on Windows), and the keyboard's media keys. Calls throw
// std::runtime_error with the system's reason when a step fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelbo::platform {

// The master volume of the default render device.
class SpeakerEndpoint {
 public:
  virtual ~SpeakerEndpoint() = default;
  virtual double master_scalar() = 0;  // 0.0 to 1.0
  virtual void set_master_scalar(double level) = 0;
  virtual bool muted() = 0;
  virtual void set_muted(bool muted) = 0;
};

// One application's audio session.
class AudioSession {
 public:
  virtual ~AudioSession() = default;
  virtual uint32_t process_id() = 0;  // 0: no process (the system sounds)
  // The image name of the session's process, such as "chrome.exe"; empty
  // when it cannot be read.
  virtual std::string process_name() = 0;
  virtual void set_volume(double level) = 0;  // 0.0 to 1.0
  virtual void set_muted(bool muted) = 0;
};

enum class MediaKey { VolumeUp, VolumeDown, Mute, PlayPause, Next, Previous, Stop };

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The speakers; null when there is no default endpoint or Core Audio
  // cannot be reached.
  virtual std::unique_ptr<SpeakerEndpoint> open_speakers() = 0;
  // Every session of the default device; throws when the runtime fails.
  virtual std::vector<std::unique_ptr<AudioSession>> sessions() = 0;
  // Presses and releases `key` `times` times; false when the input failed
  // or the system has no way to press keys.
  virtual bool press_media_key(MediaKey key, int times) = 0;
};

// The process-wide backend (the system's unless a test installed a fake).
AudioBackend& audio_backend();
void set_audio_backend(std::shared_ptr<AudioBackend> backend);  // null: the system's again
// The system's own backend, made by the win32/ or linux/ folder.
std::shared_ptr<AudioBackend> make_system_audio_backend();

}  // namespace pelbo::platform
