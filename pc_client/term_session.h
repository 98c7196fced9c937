// One live shell on the server: a WebSocket to the hub's events socket on a
// thread and event loop of its own. It asks the hub for a shell on the
// server device, forwards keystrokes and the terminal size, and reports what
// the shell prints through one event callback, called on the link's thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/json.h"

namespace pelbo {

constexpr double QUIET_AFTER_SEC = 7.0;

// Socket limits of the link's connection.
constexpr size_t TERMINAL_MAX_MESSAGE_BYTES = 4 * 1024 * 1024;
constexpr int TERMINAL_PING_SEC = 20;
constexpr int TERMINAL_OPEN_TIMEOUT_SEC = 15;

// What the link reports, in order: "open", any "output", at most one "quiet",
// then "exit" or "error" or neither, and always "closed" last.
struct TermOpened {};
struct TermOutput {
  std::string data;
};
struct TermQuiet {};
struct TermExited {
  Json code;  // as the agent sent it; null when absent
  std::string reason;
};
struct TermError {
  std::string text;
};
struct TermClosed {};
using TerminalEvent = std::variant<TermOpened, TermOutput, TermQuiet, TermExited, TermError, TermClosed>;

// "open", "output", "quiet", "exit", "error" or "closed".
std::string event_kind(const TerminalEvent& event);

using TerminalEventFn = std::function<void(const TerminalEvent&)>;

struct TerminalLinkOptions {
  int cols = 80;
  int rows = 24;
  std::string token;  // the device key: only to scrub error texts (the address carries it)
  std::string sid;    // empty: a new one
  double quiet_sec = QUIET_AFTER_SEC;
  double ping_sec = TERMINAL_PING_SEC;                  // the keep-alive ping (tests shorten it)
  double open_timeout_sec = TERMINAL_OPEN_TIMEOUT_SEC;  // the opening handshake's limit (tests shorten it)
  std::string extra_ca_pem;  // a further authority to trust (tests)
};

// The event callback runs on the link's thread and may run (for "closed")
// after the link object is gone: it must own whatever it touches.
class TerminalLink {
 public:
  TerminalLink(std::string url, std::string device_id, TerminalEventFn on_event, TerminalLinkOptions options = {});
  ~TerminalLink();
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  // Starts the link's thread ("pelbo-terminal"). A link is started once.
  void start();
  // Sent only while the socket is open and the link is not closing; else dropped.
  void send_input(const std::string& data);
  void resize(int cols, int rows);
  // Never blocks: the shutdown runs on the link's loop.
  void close();

  const std::string& sid() const;
  int cols() const;
  int rows() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Makes links; the terminal tab takes one so tests can hand it their own.
using TerminalLinkFactory = std::function<std::unique_ptr<TerminalLink>(
    const std::string& url, const std::string& device_id, TerminalEventFn on_event, TerminalLinkOptions options)>;
TerminalLinkFactory default_terminal_link_factory();

// The events socket address for a hub address and device key.
std::string hub_events_url(const std::string& server_url, const std::string& token);
// "lt" and 12 lower-case hexadecimal digits from a strong random source.
std::string new_sid();
// The text with every occurrence of the key, raw or form-encoded, as "***".
std::string scrub(const std::string& text, const std::string& token);

}  // namespace pelbo
