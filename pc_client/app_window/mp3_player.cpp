#include "app_window/mp3_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <climits>

#include "base/base64.h"
#include "base/text.h"

namespace pelbo {
namespace {

// Opens the audio device; false when there is none that works.
bool open_device() {
  SDL_SetMainReady();  // the program has its own entry point
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

std::string mixer_error(const char* what) {
  const char* e = Mix_GetError();
  return e && *e ? std::string(e) : std::string(what);
}

}  // namespace

Mp3Player::~Mp3Player() { stop(); }

std::string Mp3Player::play(const std::string& audio_b64) {
  std::lock_guard hold(lock_);
  if (!ready_) ready_ = open_device();
  if (!*ready_) return {};
  std::optional<std::string> bytes = base64_decode(trim(audio_b64));
  if (!bytes) return "the audio isn't valid base64";
  if (bytes->empty() || bytes->size() > std::size_t(INT_MAX)) return "the audio is empty or too long";
  // The old stream reads the old buffer: it goes first.
  if (music_) {
    Mix_HaltMusic();
    Mix_FreeMusic(static_cast<Mix_Music*>(music_));
    music_ = nullptr;
  }
  buffer_ = std::move(*bytes);
  SDL_RWops* source = SDL_RWFromConstMem(buffer_.data(), static_cast<int>(buffer_.size()));
  if (!source) return mixer_error("the audio could not be read");
  Mix_Music* music = Mix_LoadMUS_RW(source, 1);
  if (!music) return mixer_error("the audio is not a stream the mixer plays");
  if (Mix_PlayMusic(music, 1) != 0) {
    Mix_FreeMusic(music);
    return mixer_error("the mixer did not start the audio");
  }
  music_ = music;
  ++started_;
  return {};
}

void Mp3Player::stop() {
  std::lock_guard hold(lock_);
  if (!ready_ || !*ready_) return;
  Mix_HaltMusic();
  if (music_) Mix_FreeMusic(static_cast<Mix_Music*>(music_));
  music_ = nullptr;
  buffer_.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  ready_ = false;
}

std::optional<bool> Mp3Player::ready() const {
  std::lock_guard hold(lock_);
  return ready_;
}

bool Mp3Player::playing() const {
  std::lock_guard hold(lock_);
  return music_ && Mix_PlayingMusic() != 0;
}

int Mp3Player::started() const {
  std::lock_guard hold(lock_);
  return started_;
}

}  // namespace pelbo
