// The Assistant page's decisions, without the toolkit: the input history
// that Up and Down step through, how an answer of the hub becomes the text,
// meta line and error mark of its reply, when the spoken reply plays, and
// the sentences of the two quick-tool forms.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace pelbo {

// The suggestion chips, in order.
const std::vector<std::string>& SUGGESTIONS();

inline constexpr const char* ENGINE_NOT_RUNNING = "The Pelbo engine isn't running yet \u2014 try again in a moment.";
inline constexpr const char* META_SEPARATOR = "  \u00b7  ";

// The texts sent, oldest first, that Up and Down bring back into the input.
class InputHistory {
 public:
  static constexpr std::size_t MAX = 50;

  // Adds a sent text unless it equals the newest entry, drops the oldest
  // beyond MAX, and ends any stepping.
  void add(const std::string& text);
  // One step, Up = -1 and Down = +1, from the input holding `typed`: the
  // text the input shows next, or none when nothing changes (an empty
  // history, or Down while not stepping). Up at the oldest entry stays
  // there; Down past the newest brings back what was typed.
  std::optional<std::string> step(int direction, const std::string& typed);
  void stop_stepping() { position_.reset(); }

  const std::vector<std::string>& entries() const { return entries_; }
  std::optional<std::size_t> position() const { return position_; }

 private:
  std::vector<std::string> entries_;
  std::optional<std::size_t> position_;
  std::string unsent_;
};

// A settled request as the page shows it.
struct Reply {
  std::string text;
  std::string meta;
  bool error = false;
  std::string audio;  // Base64 MP3 to play, or empty
};

// The answer of a finished future: its record; an exception becomes a
// failure saying "Something went wrong: " and its text; an answer that is
// not a record a success whose reply is that value as text.
Json completed_answer(const Json* answer, std::exception_ptr failure);

// The reply to an answer that came `elapsed_ms` after sending, with speech
// asked for at sending or not.
Reply resolve_reply(const Json& answer, long long elapsed_ms, bool speak);

// The sentence of the meeting form; blank fields take their defaults.
std::string meeting_sentence(const std::string& title, const std::string& platform, const std::string& when);
// The sentence of the message form, or none when the recipient or the
// message is blank (the form then shows MESSAGE_FORM_ERROR).
std::optional<std::string> message_sentence(const std::string& channel, const std::string& to,
                                            const std::string& body);
inline constexpr const char* MESSAGE_FORM_ERROR = "Add a recipient and a message.";

// The forms' choices, in order (each starts on its first).
const std::vector<std::string>& MEETING_PLATFORMS();
const std::vector<std::string>& MESSAGE_CHANNELS();

}  // namespace pelbo
