// Clients that stand in for the browser extension: a WebSocket client, and
// a raw socket that speaks the handshake and one frame but never answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net_asio.h"

namespace pelbo::testing {

inline const std::string EXTENSION_ORIGIN = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

// The HTTP status that a WebSocket handshake with this Origin gets; -1 when none came.
int handshake_status(int port, const std::optional<std::string>& origin);

class ExtensionClient {
 public:
  // Connects and opens the WebSocket; false when the handshake was refused (see status).
  bool open(int port, std::optional<std::string> origin = EXTENSION_ORIGIN);
  void send(const std::string& text);
  // The next text frame; none once the connection closed (see code and reason) or after `seconds`.
  std::optional<std::string> read(double seconds = 10.0);
  // Reads until the connection closes; the frames that came first.
  std::vector<std::string> read_to_close(double seconds = 10.0);

  int code = -1;   // close code the bridge sent
  std::string reason;
  bool timed_out = false;

 private:
  net::asio::io_context io_;
  net::websocket::stream<net::beast::tcp_stream> ws_{io_};
  net::beast::flat_buffer buffer_;
};

// Opens the WebSocket by hand and sends one text frame; then only reads.
class SilentSocket {
 public:
  bool open(int port, const std::string& first_frame);
  // Reads until the bridge closes the TCP connection; the close code it sent, or -1.
  int close_code(double seconds = 10.0);
  // Opcodes of the frames seen, in order.
  std::vector<int> opcodes;

 private:
  net::asio::io_context io_;
  net::tcp::socket socket_{io_};
  std::string pending_;
};

}  // namespace pelbo::testing
