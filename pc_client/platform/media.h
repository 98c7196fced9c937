// The system's current media session (the Windows media transport
// controls that players feed): what plays, its timeline, its cover and
// transport commands. Calls throw std::runtime_error on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelbo::platform {

struct MediaSessionInfo {
  std::string app_id;  // the source app's model id
  std::string title;
  std::string artist;
  std::string album;
  int status = 0;  // the system's playback status: 3 stopped, 4 playing, 5 paused
  bool can_play = false;
  bool can_pause = false;
  bool can_next = false;
  bool can_prev = false;
  bool can_seek = false;
  // Timeline in seconds.
  double start = 0;
  double end = 0;
  double position = 0;
};

enum class MediaCommand { Play, Pause, TogglePlayPause, Next, Previous, Stop, Seek };

class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  // True when the media-control runtime can be reached.
  virtual bool available() = 0;
  // The current session; none without one.
  virtual std::optional<MediaSessionInfo> current_session() = 0;
  // The current session's cover stream, read whole when its size is from 1
  // to `max_bytes`; none without a session, a cover, or when it is larger.
  virtual std::optional<std::vector<unsigned char>> thumbnail(size_t max_bytes) = 0;
  // Runs a command on the current session; `position` (100-ns units) for
  // Seek. False without a session or when the session refused it.
  virtual bool command(MediaCommand command, int64_t position = 0) = 0;
};

// The process-wide backend (the system's unless a test installed a fake).
MediaBackend& media_backend();
void set_media_backend(std::shared_ptr<MediaBackend> backend);  // null: the system's again
// The system's own backend, made by the win32/ or linux/ folder.
std::shared_ptr<MediaBackend> make_system_media_backend();
// A backend for a system without the media session: never available.
std::shared_ptr<MediaBackend> unavailable_media_backend();

}  // namespace pelbo::platform
