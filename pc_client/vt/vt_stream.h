// The stream parser that turns terminal output into calls on a screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vt/vt_screen.h"

namespace pelbo::vt {

// The stream parser bound to one screen. State lives across `feed` calls, so
// any split of the text gives the same screen: an incomplete UTF-8 sequence
// at the end waits for the next piece; invalid bytes show as U+FFFD.
class Stream {
 public:
  explicit Stream(Screen* screen) : screen_(screen) {}
  void feed(std::string_view bytes);
  // Between sequences and characters: the next byte starts something new.
  bool at_rest() const { return state_ == State::ground && need_ == 0; }

  // Longest OSC, DCS, APC, PM or SOS string swallowed; longer ones end there.
  static constexpr size_t STRING_MAX = 1 << 16;
  static constexpr size_t PARAMS_MAX = 32;
  static constexpr int PARAM_MAX = 9999;
  // Longest device control string kept to be answered (DECRQSS).
  static constexpr size_t REQUEST_MAX = 16;

 private:
  enum class State : uint8_t { ground, escape, escape_intermediate, csi, csi_ignore, string, string_escape };
  void on_char(char32_t cp);
  void on_control(char32_t cp);
  void on_escape(char32_t cp);
  void on_csi(char32_t cp);
  void dispatch_escape(char32_t final_char);
  void dispatch_csi(char32_t final_char);
  void end_string(bool terminated);
  void begin_csi();
  int param(size_t i, int fallback) const;

  Screen* screen_;
  // UTF-8 decoding state.
  char32_t cp_ = 0;
  int need_ = 0;
  uint8_t lo_ = 0x80, hi_ = 0xBF;
  // Control-sequence state.
  State state_ = State::ground;
  std::string intermediates_;
  char private_ = 0;
  std::vector<int> params_;
  std::vector<bool> sub_;  // params_[i] followed a colon
  bool param_started_ = false;
  bool next_sub_ = false;  // the next parameter follows a colon
  size_t string_len_ = 0;
  bool dcs_ = false;        // the string is a device control string
  std::string request_;     // its first REQUEST_MAX characters, when plain ASCII
  bool request_ok_ = true;  // it still may be a request that is answered
};

}  // namespace pelbo::vt
