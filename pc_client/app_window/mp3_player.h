// Plays the assistant's spoken replies: a base64 MP3 decoded into memory and
// streamed from there (no temporary file), a new reply replacing the one that
// plays. The audio device is opened on the first playback and, when that
// fails, playback stays off without a word. One lock orders the calls.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace pelbo {

class Mp3Player {
 public:
  Mp3Player() = default;
  ~Mp3Player();
  Mp3Player(const Mp3Player&) = delete;
  Mp3Player& operator=(const Mp3Player&) = delete;

  // Blocking only while the stream is set up; returns while it plays.
  // Gives "" when it plays or playback is off, else why it failed.
  std::string play(const std::string& audio_b64);
  // Stops the music and closes the device when it was opened.
  void stop();

  // Whether the device opened: none before the first playback.
  std::optional<bool> ready() const;
  bool playing() const;
  // How many streams were started (a new one replaces the last).
  int started() const;

 private:
  mutable std::mutex lock_;
  std::optional<bool> ready_;
  std::string buffer_;  // the playing MP3, alive as long as its stream
  void* music_ = nullptr;
  int started_ = 0;
};

}  // namespace pelbo
