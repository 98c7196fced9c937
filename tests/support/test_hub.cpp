#include "test_hub.h"

#include <chrono>
#include <deque>
#include <thread>

#include "base/text.h"
#include "net_asio.h"
#include "test_ca.h"

namespace pelbo::testing {

namespace asio = net::asio;
namespace beast = net::beast;
namespace http = net::http;
namespace websocket = net::websocket;
using net::awaitable;
using net::tcp;
using net::use_awaitable;

namespace {

struct Outgoing {
  std::string data;
  bool binary = false;
  bool close = false;
  int code = 0;
};

// Writes a session's queue in order; one writer at a time.
template <class WS>
awaitable<void> write_queue(std::shared_ptr<WS> ws, std::shared_ptr<std::deque<Outgoing>> queue,
                            std::shared_ptr<bool> writing) {
  while (!queue->empty()) {
    Outgoing item = std::move(queue->front());
    queue->pop_front();
    try {
      if (item.close) {
        websocket::close_reason why;
        why.code = static_cast<uint16_t>(item.code);
        why.reason = item.data;
        co_await ws->async_close(why, use_awaitable);
      } else {
        ws->binary(item.binary);
        co_await ws->async_write(asio::buffer(item.data), use_awaitable);
      }
    } catch (const std::exception&) {
      queue->clear();
    }
  }
  *writing = false;
}

// What the test thread may do to one open session; called on the hub's thread.
struct SessionHandle {
  std::string path;  // the handshake's target without its query
  std::function<void(std::string data, bool binary)> send;
  std::function<void(int code, std::string reason)> close;
  std::function<void()> drop;
};

}  // namespace

struct TestHub::State {
  HubOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::unique_ptr<net::ssl::context> tls;
  std::string ca;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int refusal = 0;
  bool stall = false;
  bool deaf = false;
  std::function<RestAnswer(const RecordedRequest&)> rest_handler;
  std::function<void(const Json&)> frame_observer;
  std::function<void(bool, const std::string&)> session_observer;
  std::function<void(const std::string&, const Json&)> path_frame_observer;
  std::vector<std::string> targets;
  std::vector<Json> frames;
  std::vector<std::string> frame_paths;  // the path each of `frames` came on
  std::vector<RecordedRequest> requests;
  int accepted = 0;
  int accepting = 0;  // WebSocket handshakes being answered right now
  std::vector<std::shared_ptr<SessionHandle>> open;  // oldest first
  std::vector<std::shared_ptr<tcp::socket>> stalled;

  template <class F>
  void record(F&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
      bool hold;
      {
        std::lock_guard lock(mutex);
        hold = stall;
      }
      if (hold) {
        record([&] { stalled.push_back(std::make_shared<tcp::socket>(std::move(socket))); });
        continue;
      }
      asio::co_spawn(io, serve_socket(std::move(socket)), asio::detached);
    }
  }

  // The session's coroutines wait inside `io`, which the state owns: they
  // hold no share of the state, or state and coroutines would keep each
  // other alive after the hub is gone. They never run again once the hub's
  // thread is joined, and they end with `io`.
  awaitable<void> serve_socket(tcp::socket socket) {
    try {
      if (!tls) {
        co_await serve(beast::tcp_stream(std::move(socket)));
      } else {
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
        co_await stream.async_handshake(net::ssl::stream_base::server, use_awaitable);
        co_await serve(std::move(stream));
      }
    } catch (const std::exception&) {
      // The peer went away or refused our certificate.
    }
  }

  template <class Stream>
  awaitable<void> serve(Stream stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    co_await http::async_read(stream, buffer, req, use_awaitable);
    std::string target(req.target());
    if (!websocket::is_upgrade(req)) {
      co_await answer_rest(stream, req);
      co_return;
    }
    int status;
    {
      std::lock_guard lock(mutex);
      status = refusal;
    }
    record([&] { targets.push_back(target); });
    if (status != 0) {
      http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
      res.set(http::field::content_type, "application/json");
      res.body() = R"({"detail":"refused"})";
      res.keep_alive(false);
      res.prepare_payload();
      co_await http::async_write(stream, res, use_awaitable);
      co_return;
    }
    auto ws = std::make_shared<websocket::stream<Stream>>(std::move(stream));
    ws->read_message_max(64 * 1024 * 1024);
    // The PC may see its handshake finish before the answer's write completes
    // here; until the session is in `open`, sends wait for it (see with_newest).
    record([&] { ++accepting; });
    beast::error_code accept_error;
    co_await ws->async_accept(req, asio::redirect_error(use_awaitable, accept_error));
    if (accept_error) {
      record([&] { --accepting; });
      co_return;
    }
    auto handle = make_handle(ws);
    handle->path = target.substr(0, target.find('?'));
    std::function<void(bool, const std::string&)> observer;
    record([&] {
      --accepting;
      ++accepted;
      open.push_back(handle);
      observer = session_observer;
    });
    if (observer) observer(true, target);
    bool deaf_now;
    {
      std::lock_guard lock(mutex);
      deaf_now = deaf;
    }
    if (deaf_now) {
      asio::steady_timer never(io, asio::steady_timer::time_point::max());
      beast::error_code ignored;
      co_await never.async_wait(asio::redirect_error(use_awaitable, ignored));
    }
    try {
      for (;;) {
        beast::flat_buffer frame;
        co_await ws->async_read(frame, use_awaitable);
        on_data(handle, beast::buffers_to_string(frame.data()));
      }
    } catch (const std::exception&) {
    }
    record([&] {
      std::erase(open, handle);
      observer = session_observer;
    });
    if (observer) observer(false, target);
  }

  template <class WS>
  std::shared_ptr<SessionHandle> make_handle(std::shared_ptr<WS> ws) {
    auto queue = std::make_shared<std::deque<Outgoing>>();
    auto writing = std::make_shared<bool>(false);
    auto pump = [this, ws, queue, writing] {
      if (*writing) return;
      *writing = true;
      asio::co_spawn(io, write_queue(ws, queue, writing), asio::detached);
    };
    auto handle = std::make_shared<SessionHandle>();
    handle->send = [queue, pump](std::string data, bool binary) {
      queue->push_back(Outgoing{std::move(data), binary, false, 0});
      pump();
    };
    handle->close = [queue, pump](int code, std::string reason) {
      queue->push_back(Outgoing{std::move(reason), false, true, code});
      pump();
    };
    handle->drop = [ws] {
      beast::error_code ec;
      beast::get_lowest_layer(*ws).socket().close(ec);
    };
    return handle;
  }

  void on_data(const std::shared_ptr<SessionHandle>& handle, const std::string& data) {
    auto parsed = parse_json(data);
    Json frame = parsed ? *parsed : Json(data);
    std::function<void(const Json&)> observer;
    std::function<void(const std::string&, const Json&)> path_observer;
    bool ack;
    record([&] {
      frames.push_back(frame);
      frame_paths.push_back(handle->path);
      observer = frame_observer;
      path_observer = path_frame_observer;
      ack = options.auto_ack;
    });
    if (ack && frame.is_object() && member(frame, "type") == "heartbeat")
      handle->send(dump_json(Json{{"type", "heartbeat_ack"}, {"client_ts", member(frame, "ts")}}), false);
    if (observer) observer(frame);
    if (path_observer) path_observer(handle->path, frame);
  }

  template <class Stream>
  awaitable<void> answer_rest(Stream& stream, const http::request<http::string_body>& req) {
    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    for (const auto& field : req) rec.headers[to_lower_ascii(std::string(field.name_string()))] = std::string(field.value());
    rec.body = req.body();
    std::function<RestAnswer(const RecordedRequest&)> handler;
    record([&] {
      requests.push_back(rec);
      handler = rest_handler;
    });
    RestAnswer answer;
    if (handler) {
      answer = handler(rec);
    } else {
      answer.status = 404;
      answer.body = R"({"success":false,"error":"Not found"})";
    }
    http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
    res.set(http::field::content_type, answer.content_type);
    for (const auto& [k, v] : answer.headers) res.set(k, v);
    res.body() = answer.body;
    res.keep_alive(false);
    if (answer.chunked) res.chunked(true);
    else res.prepare_payload();
    co_await http::async_write(stream, res, use_awaitable);
  }

  // Runs `fn` with the newest open session on the hub's thread. A session
  // whose handshake is being answered counts as open.
  bool with_newest(std::function<void(SessionHandle&)> fn, const std::string& path = "") {
    std::shared_ptr<SessionHandle> handle;
    {
      std::unique_lock lock(mutex);
      if (std::this_thread::get_id() != thread.get_id())  // the hub's own thread must not block
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return accepting == 0; });
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (path.empty() || (*it)->path == path) {
          handle = *it;
          break;
        }
      }
      if (!handle) return false;
    }
    asio::post(io, [handle, fn = std::move(fn)] { fn(*handle); });
    return true;
  }
};

TestHub::TestHub(HubOptions options) : state_(std::make_shared<State>()) {
  state_->options = options;
  if (options.tls) {
    TestCA authority;
    TestCertificate cert = authority.issue(options.cert_host);
    state_->ca = authority.ca_pem();
    state_->tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    state_->tls->use_certificate_chain(asio::buffer(cert.cert_pem));
    state_->tls->use_private_key(asio::buffer(cert.key_pem), net::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
  state_->thread = std::thread([state = state_] { state->io.run(); });
}

TestHub::~TestHub() {
  state_->io.stop();
  state_->thread.join();
}

int TestHub::port() const { return state_->port; }

std::string TestHub::ws_url() const {
  if (state_->options.tls) return "wss://" + state_->options.cert_host + ":" + std::to_string(port()) + "/ws/devices";
  return "ws://127.0.0.1:" + std::to_string(port()) + "/ws/devices";
}

std::string TestHub::http_url() const {
  if (state_->options.tls) return "https://" + state_->options.cert_host + ":" + std::to_string(port());
  return "http://127.0.0.1:" + std::to_string(port());
}

std::string TestHub::ca_pem() const { return state_->ca; }

void TestHub::set_refusal(int status) {
  std::lock_guard lock(state_->mutex);
  state_->refusal = status;
}

void TestHub::set_deaf(bool deaf) {
  std::lock_guard lock(state_->mutex);
  state_->deaf = deaf;
}

void TestHub::set_stall(bool stall) {
  std::lock_guard lock(state_->mutex);
  state_->stall = stall;
}

void TestHub::set_auto_ack(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->options.auto_ack = on;
}

void TestHub::set_rest_handler(std::function<RestAnswer(const RecordedRequest&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->rest_handler = std::move(handler);
}

void TestHub::on_frame(std::function<void(const Json&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->frame_observer = std::move(observer);
}

void TestHub::on_frame_at(std::function<void(const std::string&, const Json&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->path_frame_observer = std::move(observer);
}

void TestHub::on_session(std::function<void(bool, const std::string&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->session_observer = std::move(observer);
}

std::vector<std::string> TestHub::handshake_targets() const {
  std::lock_guard lock(state_->mutex);
  return state_->targets;
}

std::vector<Json> TestHub::frames() const {
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

std::vector<Json> TestHub::frames_of(const std::string& type) const {
  std::vector<Json> out;
  for (const Json& f : frames()) {
    if (!f.is_object()) continue;
    if (type == "reply" ? f.contains("req_id") && !f.contains("type") : member(f, "type") == type) out.push_back(f);
  }
  return out;
}

std::vector<Json> TestHub::frames_at(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<Json> out;
  for (size_t i = 0; i < state_->frames.size(); ++i)
    if (state_->frame_paths[i] == path) out.push_back(state_->frames[i]);
  return out;
}

std::vector<RecordedRequest> TestHub::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int TestHub::sessions() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

int TestHub::stalled() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->stalled.size());
}

bool TestHub::session_open() const {
  std::lock_guard lock(state_->mutex);
  return !state_->open.empty();
}

bool TestHub::wait_until(const std::function<bool()>& pred, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::unique_lock lock(state_->mutex);
  for (;;) {
    lock.unlock();
    bool ok = pred();
    lock.lock();
    if (ok) return true;
    // Re-check now and then too: some conditions change outside the hub.
    auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    if (state_->changed.wait_until(lock, step) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return pred();
    }
  }
}

bool TestHub::send(const Json& frame, const std::string& path) { return send_raw(dump_json(frame), false, path); }

bool TestHub::send_raw(const std::string& data, bool binary, const std::string& path) {
  return state_->with_newest([data, binary](SessionHandle& h) { h.send(data, binary); }, path);
}

bool TestHub::close(int code, const std::string& reason, const std::string& path) {
  return state_->with_newest([code, reason](SessionHandle& h) { h.close(code, reason); }, path);
}

bool TestHub::drop(const std::string& path) {
  return state_->with_newest([](SessionHandle& h) { h.drop(); }, path);
}

int closed_loopback_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace pelbo::testing
