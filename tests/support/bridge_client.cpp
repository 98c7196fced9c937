#include "support/bridge_client.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace pelbo::testing {

namespace asio = net::asio;
namespace beast = net::beast;
namespace http = net::http;
namespace websocket = net::websocket;
using net::tcp;

namespace {

std::chrono::milliseconds ms(double seconds) { return std::chrono::milliseconds(static_cast<long long>(seconds * 1000)); }

tcp::endpoint loopback(int port) { return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}; }

}  // namespace

bool ExtensionClient::open(int port, std::optional<std::string> origin) {
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().connect(loopback(port), ec);
  if (ec) return false;
  ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
    if (origin) req.set(http::field::origin, *origin);
  }));
  ws_.handshake("127.0.0.1", "/", ec);
  return !ec;
}

void ExtensionClient::send(const std::string& text) {
  beast::error_code ec;
  ws_.text(true);
  ws_.write(asio::buffer(text), ec);
}

std::optional<std::string> ExtensionClient::read(double seconds) {
  buffer_.clear();
  bool done = false;
  beast::error_code ec;
  ws_.async_read(buffer_, [&](beast::error_code e, size_t) {
    ec = e;
    done = true;
  });
  io_.restart();
  io_.run_for(ms(seconds));
  if (!done) {
    timed_out = true;
    beast::get_lowest_layer(ws_).socket().cancel();
    io_.restart();
    io_.run();
    return std::nullopt;
  }
  if (ec) {
    code = ws_.reason().code;
    reason = std::string(ws_.reason().reason.c_str());
    return std::nullopt;
  }
  return beast::buffers_to_string(buffer_.data());
}

std::vector<std::string> ExtensionClient::read_to_close(double seconds) {
  std::vector<std::string> frames;
  while (auto frame = read(seconds)) frames.push_back(*frame);
  return frames;
}

static std::string upgrade_request(const std::optional<std::string>& origin) {
  std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (origin) request += "Origin: " + *origin + "\r\n";
  return request + "\r\n";
}

int handshake_status(int port, const std::optional<std::string>& origin) {
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(loopback(port), ec);
  asio::write(socket, asio::buffer(upgrade_request(origin)), ec);
  std::string answer;
  asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n", ec);
  if (ec || answer.size() < 12) return -1;
  return std::atoi(answer.substr(9, 3).c_str());
}

bool SilentSocket::open(int port, const std::string& first_frame) {
  beast::error_code ec;
  socket_.connect(loopback(port), ec);
  if (ec) return false;
  asio::write(socket_, asio::buffer(upgrade_request(EXTENSION_ORIGIN)), ec);
  // The answer, within a bound: a bridge that never answers fails the test instead of hanging it.
  bool answered = false;
  asio::async_read_until(socket_, asio::dynamic_buffer(pending_), "\r\n\r\n", [&](beast::error_code e, size_t) {
    ec = e;
    answered = true;
  });
  io_.restart();
  io_.run_for(ms(10));
  if (!answered) {
    socket_.cancel();
    io_.restart();
    io_.run();
    return false;
  }
  if (ec || pending_.rfind("HTTP/1.1 101", 0) != 0) return false;
  pending_.erase(0, pending_.find("\r\n\r\n") + 4);
  // A client frame is masked; a zero mask leaves the payload as it is.
  std::string frame = "\x81";
  frame += static_cast<char>(0x80 | first_frame.size());
  frame += std::string(4, '\0');
  frame += first_frame;
  asio::write(socket_, asio::buffer(frame), ec);
  return !ec;
}

int SilentSocket::close_code(double seconds) {
  bool eof = false;
  std::array<char, 4096> chunk{};
  std::function<void()> next = [&] {
    socket_.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, size_t n) {
      pending_.append(chunk.data(), n);
      if (ec) {
        eof = true;
        return;
      }
      next();
    });
  };
  next();
  io_.restart();
  io_.run_for(ms(seconds));
  if (!eof) return -1;
  int code = -1;
  // Server frames are unmasked with short payloads here.
  size_t at = 0;
  while (at + 2 <= pending_.size()) {
    int opcode = pending_[at] & 0x0f;
    size_t len = static_cast<unsigned char>(pending_[at + 1]) & 0x7f;
    opcodes.push_back(opcode);
    if (opcode == 8 && len >= 2) {
      code = (static_cast<unsigned char>(pending_[at + 2]) << 8) | static_cast<unsigned char>(pending_[at + 3]);
    }
    at += 2 + len;
  }
  return code;
}

}  // namespace pelbo::testing
