#include "meeting_bridge/bridge_server.h"

#include <chrono>
#include <deque>
#include <future>
#include <thread>

#include "base/json.h"
#include "base/thread.h"
#include "net_asio.h"

namespace pelbo::meeting_bridge {

namespace asio = net::asio;
namespace beast = net::beast;
namespace http = net::http;
namespace websocket = net::websocket;
using net::awaitable;
using net::tcp;
using net::use_awaitable;

namespace {

const char* REJECTED_REASON = "The pairing code is wrong. Copy it again from the Pelbo PC app.";

std::chrono::steady_clock::duration span(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

auto with(beast::error_code& ec) { return asio::redirect_error(use_awaitable, ec); }

struct Outgoing {
  enum Kind { TEXT, PING, CLOSE } kind = TEXT;
  std::string data;
  int code = 0;
  std::function<void(bool)> done;
};

// One connection. Its reads, writes and timers all run on the connection's
// strand; frames from other threads join the write queue there, so a frame
// never interleaves with another or with the pongs and close replies that
// the WebSocket layer writes itself.
class Connection final : public BridgeSocket, public std::enable_shared_from_this<Connection> {
 public:
  Connection(beast::tcp_stream stream, const BridgeTimes& times)
      : ws(std::move(stream)), ping_timer(ws.get_executor()), times_(times) {}

  websocket::stream<beast::tcp_stream> ws;
  asio::steady_timer ping_timer;

  bool send_wait(const std::string& text) override {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> outcome = promise->get_future();
    push({Outgoing::TEXT, text, 0, [promise](bool ok) { promise->set_value(ok); }});
    if (outcome.wait_for(span(times_.send_timeout)) != std::future_status::ready) return false;
    try {
      return outcome.get();
    } catch (...) {
      return false;  // the server went away with the frame still queued
    }
  }

  void send_async(std::string text) override { push({Outgoing::TEXT, std::move(text), 0, {}}); }

  void close(int code, std::string reason) override { push({Outgoing::CLOSE, std::move(reason), code, {}}); }

  // Pings on our own timer: the WebSocket layer's idle timer would drop the
  // socket without sending a close frame.
  void start_keepalive() {
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && pong_pending_) {
        pong_pending_ = false;
        ping_timer.cancel();
      }
    });
    asio::co_spawn(ws.get_executor(), keepalive(shared_from_this()), asio::detached);
  }

  void finish() {
    finished_ = true;
    ping_timer.cancel();
  }

 private:
  void push(Outgoing item) {
    asio::post(ws.get_executor(), [self = shared_from_this(), item = std::move(item)]() mutable {
      if (self->closing_) {
        if (item.done) item.done(false);
        return;
      }
      if (item.kind == Outgoing::CLOSE) self->closing_ = true;
      self->queue_.push_back(std::move(item));
      if (!self->writing_) {
        self->writing_ = true;
        asio::co_spawn(self->ws.get_executor(), write_queue(self), asio::detached);
      }
    });
  }

  static awaitable<void> write_queue(std::shared_ptr<Connection> self) {
    while (!self->queue_.empty()) {
      Outgoing item = std::move(self->queue_.front());
      self->queue_.pop_front();
      beast::error_code ec;
      if (item.kind == Outgoing::TEXT) {
        self->ws.text(true);
        co_await self->ws.async_write(asio::buffer(item.data), with(ec));
      } else if (item.kind == Outgoing::PING) {
        co_await self->ws.async_ping(websocket::ping_data{}, with(ec));
      } else {
        websocket::close_reason why;
        why.code = static_cast<uint16_t>(item.code);
        why.reason = item.data;
        co_await self->ws.async_close(why, with(ec));
      }
      if (item.done) item.done(!ec);
      if (ec) {
        self->closing_ = true;
        for (Outgoing& rest : self->queue_) {
          if (rest.done) rest.done(false);
        }
        self->queue_.clear();
      }
    }
    self->writing_ = false;
  }

  static awaitable<void> keepalive(std::shared_ptr<Connection> self) {
    beast::error_code ec;
    while (!self->finished_) {
      self->ping_timer.expires_after(span(self->times_.ping_every));
      co_await self->ping_timer.async_wait(with(ec));
      if (self->finished_) break;
      self->pong_pending_ = true;
      self->push({Outgoing::PING, "", 0, {}});
      self->ping_timer.expires_after(span(self->times_.pong_wait));
      co_await self->ping_timer.async_wait(with(ec));
      if (self->finished_) break;
      if (self->pong_pending_) {
        self->close(1011, "");
        break;
      }
    }
  }

  BridgeTimes times_;
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool pong_pending_ = false;
  bool finished_ = false;
};

// Holds one of the places for connections that have not said hello yet.
class WaitingSlot {
 public:
  explicit WaitingSlot(std::atomic<size_t>& count) : count_(count) {}
  ~WaitingSlot() { release(); }
  WaitingSlot(const WaitingSlot&) = delete;
  WaitingSlot& operator=(const WaitingSlot&) = delete;
  void release() {
    if (held_) --count_;
    held_ = false;
  }

 private:
  std::atomic<size_t>& count_;
  bool held_ = true;
};

}  // namespace

bool extension_origin(const std::string& origin) {
  const std::string prefix = "chrome-extension://";
  if (origin.size() != prefix.size() + 32 || origin.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < origin.size(); ++i) {
    if (origin[i] < 'a' || origin[i] > 'p') return false;
  }
  return true;
}

struct BridgeServer::Impl {
  Impl(MeetingBridge& b, ServerSettings s) : bridge(b), settings(std::move(s)) {}

  asio::io_context io;  // first: destroyed last, after everything that uses it
  MeetingBridge& bridge;
  ServerSettings settings;
  tcp::acceptor acceptor{io};
  std::atomic<int> port{0};
  std::atomic<size_t> waiting{0};  // connections not yet past their hello
  std::jthread thread;

  awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(io), with(ec));
      if (ec) {
        if (!acceptor.is_open()) co_return;
        // Out of sockets or the like: a short pause instead of a busy loop.
        asio::steady_timer pause(io, std::chrono::milliseconds(100));
        co_await pause.async_wait(with(ec));
        continue;
      }
      if (waiting.load() >= MAX_WAITING_FOR_HELLO) {
        socket.close(ec);
        continue;
      }
      ++waiting;
      auto executor = socket.get_executor();
      asio::co_spawn(executor, session(std::move(socket)), asio::detached);
    }
  }

  awaitable<void> session(tcp::socket socket) {
    WaitingSlot slot(waiting);

    const BridgeTimes& t = settings.times;
    beast::tcp_stream stream(std::move(socket));
    stream.expires_after(span(t.handshake_timeout));
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    beast::error_code ec;
    co_await http::async_read(stream, buffer, request, with(ec));
    if (ec) co_return;
    // Only a browser extension's page may open the link: web pages send their own Origin.
    if (!websocket::is_upgrade(request) || !extension_origin(std::string(request[http::field::origin]))) {
      http::response<http::string_body> refusal{http::status::forbidden, request.version()};
      refusal.set(http::field::content_type, "text/plain");
      refusal.body() = "Forbidden\n";
      refusal.keep_alive(false);
      refusal.prepare_payload();
      co_await http::async_write(stream, refusal, with(ec));
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
    stream.expires_never();  // the WebSocket layer keeps its own time from here
    auto conn = std::make_shared<Connection>(std::move(stream), t);
    websocket::stream_base::timeout limits;
    limits.handshake_timeout = span(t.handshake_timeout);  // also bounds the closing handshake
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    conn->ws.set_option(limits);
    conn->ws.read_message_max(MAX_FRAME_BYTES);
    co_await conn->ws.async_accept(request, with(ec));
    if (ec) co_return;
    conn->start_keepalive();

    auto first_came = std::make_shared<bool>(false);
    asio::steady_timer hello_timer(conn->ws.get_executor(), span(t.hello_timeout));
    hello_timer.async_wait([conn, first_came](beast::error_code timer_ec) {
      if (!timer_ec && !*first_came) conn->close(1000, "");
    });
    beast::flat_buffer frame;
    co_await conn->ws.async_read(frame, with(ec));
    *first_came = true;
    hello_timer.cancel();
    if (ec) {
      conn->finish();
      co_return;
    }
    std::optional<Json> hello = parse_json(beast::buffers_to_string(frame.data()));
    if (!hello) {
      conn->close(1000, "");
      conn->finish();
      co_return;
    }
    if (!bridge._check_hello(*hello)) {
      conn->send_async(dump_json(Json{{"t", "rejected"}, {"reason", REJECTED_REASON}}));
      conn->close(1008, "bad pairing code");
      conn->finish();
      co_return;
    }
    slot.release();
    try {
      bridge._accept(conn, *hello);
    } catch (...) {
    }
    for (;;) {
      frame.clear();
      co_await conn->ws.async_read(frame, with(ec));
      if (ec) break;
      std::optional<Json> msg = parse_json(beast::buffers_to_string(frame.data()));
      if (!msg) continue;  // not JSON: skipped
      if (!msg->is_object()) {
        conn->close(1000, "");
        break;
      }
      try {
        bridge._on_extension(*msg);
      } catch (...) {
        // a frame whose values cannot be used is skipped
      }
    }
    conn->finish();
    bridge._ended(conn);
  }
};

BridgeServer::BridgeServer(MeetingBridge& bridge, ServerSettings settings)
    : impl_(std::make_shared<Impl>(bridge, std::move(settings))) {}

BridgeServer::~BridgeServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string BridgeServer::listen() {
  Impl& s = *impl_;
  int port = s.settings.port;
  if (port < 0 || port > 65535) return "port: " + std::to_string(port) + " lies outside the range of TCP ports";
  beast::error_code ec;
  asio::ip::address address = asio::ip::make_address(s.settings.host, ec);
  if (ec) return "address: " + ec.message();
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  s.acceptor.open(endpoint.protocol(), ec);
  if (ec) return "open: " + ec.message();
#ifndef _WIN32
  // Lets a restarted agent listen while old connections linger in TIME_WAIT.
  // Not on Windows, where the same option lets another program share the port.
  s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  s.acceptor.bind(endpoint, ec);
  if (ec) return "bind: " + ec.message();
  s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "listen: " + ec.message();
  s.port = s.acceptor.local_endpoint(ec).port();
  asio::co_spawn(s.io, s.accept_loop(), asio::detached);
  return "";
}

int BridgeServer::bound_port() const { return impl_->port.load(); }

void BridgeServer::run(const std::string& thread_name) {
  Impl* s = impl_.get();
  s->thread = spawn_thread(thread_name, [s] {
    auto guard = asio::make_work_guard(s->io);
    s->io.run();
  });
}

}  // namespace pelbo::meeting_bridge
