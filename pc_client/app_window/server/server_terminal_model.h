// The Terminal tab without the toolkit: the command runner's history, its
// payload, echo and answer texts, the output's line cap, and what each event
// of the live shell does to the tab's state, status line and view.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/server/server_format.h"
#include "base/json.h"
#include "term_session.h"

namespace pelbo {

// SERVER_SHELL_TIMEOUT_SEC (server_format.h): the `timeout` sent with every
// command, and the number in the runner's hint.
// Output lines the runner keeps.
constexpr int SERVER_TERMINAL_MAX_LINES = 4000;
// Commands the history keeps.
constexpr int SERVER_HISTORY_LIMIT = 100;

inline constexpr const char* TERM_LIVE = "Live";
inline constexpr const char* TERM_RUN = "Run a command";
inline constexpr const char* TERM_RUNNER_NOTE = "Runs on the server with bash, in your home folder unless you pick another.";
inline constexpr const char* TERM_RUNNER_WELCOME = "Type a command below and press Ctrl+Enter. Output shows up here.\n";
inline constexpr const char* TERM_QUIET_TEXT =
    "No answer: the server agent may be too old for live terminals. Update it, or use Run a command.";
// The hint line under each mode while the agent is reachable.
std::string terminal_hint(const std::string& mode);

// Pieces of runner output: (text, tag), the tag empty for plain text.
using TextChunks = std::vector<std::pair<std::string, std::string>>;

// The runner's commands, oldest first, with a position that the history
// keys move (the list's length: past the newest).
class CommandHistory {
 public:
  // Keeps the command unless it equals the newest entry, cuts the list to
  // the newest SERVER_HISTORY_LIMIT and moves the position past the newest.
  void add(const std::string& command);
  // Moves the position by `step`, held between 0 and the length; gives the
  // text the input shows then (empty past the newest), or none with an
  // empty history.
  std::optional<std::string> step(int step);
  const std::vector<std::string>& entries() const { return entries_; }
  size_t position() const { return position_; }

 private:
  std::vector<std::string> entries_;
  size_t position_ = 0;
};

// The run_shell payload; `cwd` only for a folder that is not empty.
Json shell_payload(const std::string& command, const std::string& folder);
// The echo of a command: the folder ("~" without one) and " $ " dim, then
// the command and a line break as the prompt.
TextChunks shell_echo(const std::string& folder, const std::string& command);
// What an answer writes: the output and its exit line for an answer that
// has an exit code (whatever its success), else the failure's sentence.
TextChunks shell_answer(const Json& answer);
// The number of line breaks in a text.
int count_lines(const std::string& text);

// The output's line count against its cap.
struct OutputLines {
  int count = 0;
  // Adds the text's line breaks; gives how many of the oldest lines go.
  int add(const std::string& text);
};

// What one event of the current live link does.
struct LiveStep {
  std::optional<std::string> state;  // the new live state
  std::optional<std::pair<std::string, std::string>> status;  // (text, colour)
  std::string feed;                  // output for the view
  // The session ends with this text in this colour.
  std::optional<std::pair<std::string, std::string>> end;
  bool forget = false;  // a "closed" outside a session: the link is let go
};
// `state` is the live state, `name` the server's name, `green` whether the
// status line shows green now.
LiveStep live_step(const std::string& state, const TerminalEvent& event, const std::string& name, bool green);
// The line an ended session writes into the view: the text with one period,
// then "Press New session to start another".
std::string ended_notice(const std::string& text);

}  // namespace pelbo
