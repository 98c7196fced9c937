#include "term_session.h"

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/core/demangle.hpp>
#include <chrono>
#include <deque>
#include <optional>

#include "base/text.h"
#include "base/thread.h"
#include "hub_address.h"
#include "net_asio.h"
#include "net_tls.h"

namespace pelbo {

namespace asio = net::asio;
namespace beast = net::beast;
namespace http = net::http;
namespace websocket = net::websocket;
using net::awaitable;
using net::tcp;
using net::use_awaitable;

namespace {

const char* const REFUSED_TEXT = "The hub refused the terminal: it needs this PC signed in as the hub owner.";
const char* const UNREACHABLE_TEXT = "Can't reach the hub for the terminal.";
const char* const DROPPED_TEXT = "The connection to the hub dropped.";

// What is known about a failure when it is put into words.
struct Failure {
  beast::error_code code;
  std::string description;
  std::string kind;
  int status = 0;      // HTTP status of a refused opening handshake
  int close_code = 0;  // of the close frame received
  bool opening = false;
};

bool is_timeout(const beast::error_code& ec) { return ec == asio::error::timed_out || ec == beast::error::timeout; }

bool is_network_error(const beast::error_code& ec) {
  namespace err = asio::error;
  if (ec.category() == err::get_netdb_category() || ec.category() == err::get_addrinfo_category()) return true;
  return ec == err::connection_refused || ec == err::host_unreachable || ec == err::network_unreachable ||
         ec == err::network_down || ec == err::host_not_found || ec == err::host_not_found_try_again;
}

// The connection ended under way: closed, cut, silent past the keep-alive
// time, or ended by the client for a message over the limit.
bool is_closed_connection(const beast::error_code& ec) {
  namespace err = asio::error;
  return ec == websocket::error::closed || ec == err::eof || ec == http::error::end_of_stream ||
         ec == err::connection_reset || ec == err::connection_aborted || ec == err::broken_pipe ||
         ec == err::operation_aborted || ec == asio::ssl::error::stream_truncated || is_timeout(ec) ||
         ec == websocket::error::message_too_big;
}

std::string _explain(const Failure& f, const std::string& token) {
  if (f.status == 401 || f.status == 403 || f.close_code == 4001) return REFUSED_TEXT;
  // A time-out counts as unreachable only while the socket is opening.
  if (is_network_error(f.code) || (f.opening && is_timeout(f.code)) ||
      (f.opening && f.code.category() == asio::error::get_system_category() && !is_closed_connection(f.code)))
    return UNREACHABLE_TEXT;
  if (f.close_code != 0 || is_closed_connection(f.code)) return DROPPED_TEXT;
  std::string text = scrub(f.description, token);
  return text.empty() ? f.kind : text;
}

std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

Json open_frame(const std::string& sid, const std::string& device_id, int cols, int rows) {
  return Json{{"type", "term_open"}, {"sid", sid}, {"device_id", device_id}, {"cols", cols}, {"rows", rows}};
}

}  // namespace

std::string event_kind(const TerminalEvent& event) {
  static const char* const NAMES[] = {"open", "output", "quiet", "exit", "error", "closed"};
  return NAMES[event.index()];
}

struct TerminalLink::State : std::enable_shared_from_this<TerminalLink::State> {
  std::string url;
  std::string device_id;
  TerminalEventFn on_event;
  std::string sid;
  std::string token;
  double quiet_sec = QUIET_AFTER_SEC;
  double ping_sec = TERMINAL_PING_SEC;
  double open_timeout_sec = TERMINAL_OPEN_TIMEOUT_SEC;
  std::string extra_ca_pem;
  std::atomic<int> cols{80};
  std::atomic<int> rows{24};

  asio::io_context io;
  std::atomic<bool> loop_running{false};
  std::atomic<bool> socket_open{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> got_output{false};
  std::atomic<bool> started{false};

  // Only on the link's thread.
  std::function<void(std::string)> write;  // queues one text message
  std::function<void()> shut;              // sends term_close and closes
  std::function<void()> cancel_opening;    // cuts a socket still opening
  std::unique_ptr<asio::ssl::context> tls;

  void emit(const TerminalEvent& event) {
    try {
      if (on_event) on_event(event);
    } catch (...) {
      // The caller's failure is its own; the link carries on.
    }
  }

  void run() {
    loop_running = true;
    auto self = shared_from_this();
    asio::co_spawn(io, session(), [self](std::exception_ptr failure) {
      if (!failure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        if (!self->closing)
          self->emit(TermError{boost::core::demangle(typeid(e).name()) + ": " + scrub(e.what(), self->token)});
      } catch (...) {
        if (!self->closing) self->emit(TermError{"unknown error"});
      }
    });
    try {
      io.run();
    } catch (...) {
    }
    loop_running = false;
    try {
      io.restart();
      io.poll();
    } catch (...) {
    }
    // The owner may take "closed" as the link's end and end the process:
    // nothing of OpenSSL stays with this thread past it.
    tls.reset();
    net::release_thread_tls_state();
    emit(TermClosed{});
  }

  awaitable<void> session() {
    auto addr = parse_hub_address(url);
    if (!addr) {
      if (!closing) emit(TermError{"The hub address isn't valid."});
      co_return;
    }
    if (!addr->tls) {
      auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(io);
      co_await talk(ws, *addr, [](auto&) -> awaitable<void> { co_return; });
      co_return;
    }
    // The same trust as the engine's connection to the hub.
    tls = net::client_tls_context(extra_ca_pem);
    auto ws = std::make_shared<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(io, *tls);
    SSL* ssl = ws->next_layer().native_handle();
    // The peer's certificate must name the host (or the IP address dialled).
    if (is_ip_address(addr->host)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), addr->host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, addr->host.c_str());
      SSL_set1_host(ssl, addr->host.c_str());
    }
    co_await talk(ws, *addr, [](auto& s) -> awaitable<void> {
      co_await s.next_layer().async_handshake(asio::ssl::stream_base::client, use_awaitable);
    });
  }

  template <class WS, class Secure>
  awaitable<void> talk(std::shared_ptr<WS> ws, const HubAddress& addr, Secure secure) {
    Failure failure;
    failure.opening = true;
    bool failed = false;
    bool opened = false;
    auto& lowest = beast::get_lowest_layer(*ws);
    cancel_opening = [ws] {
      beast::error_code ignored;
      beast::get_lowest_layer(*ws).socket().close(ignored);
    };
    asio::steady_timer quiet(io);
    auto queue = std::make_shared<std::deque<std::string>>();
    auto writing = std::make_shared<bool>(false);
    auto close_after = std::make_shared<bool>(false);
    try {
      tcp::resolver resolver(io);
      lowest.expires_after(seconds(open_timeout_sec));
      auto endpoints = co_await resolver.async_resolve(addr.host, addr.port, use_awaitable);
      if (closing) co_return;
      co_await lowest.async_connect(endpoints, use_awaitable);
      co_await secure(*ws);
      lowest.expires_never();
      websocket::stream_base::timeout limits{};
      limits.handshake_timeout = seconds(open_timeout_sec);
      // Beast pings once half the idle time passes in silence.
      limits.idle_timeout = seconds(ping_sec * 2);
      limits.keep_alive_pings = true;
      ws->set_option(limits);
      ws->read_message_max(TERMINAL_MAX_MESSAGE_BYTES);
      websocket::response_type res;
      const std::string host = addr.explicit_port ? addr.host + ":" + addr.port : addr.host;
      beast::error_code ec;
      co_await ws->async_handshake(res, host, addr.target, asio::redirect_error(use_awaitable, ec));
      if (ec == websocket::error::upgrade_declined) failure.status = static_cast<int>(res.result_int());
      if (ec) throw beast::system_error(ec);
      cancel_opening = nullptr;
      if (closing) {
        // Closed while opening: shut without asking for a shell.
        beast::error_code ignored;
        lowest.socket().close(ignored);
        co_return;
      }
      // The socket is open: one writer drains the queue, then closes when asked.
      auto pump = [this, ws, queue, writing, close_after]() {
        if (*writing) return;
        *writing = true;
        asio::co_spawn(
            io,
            [ws, queue, writing, close_after]() -> awaitable<void> {
              while (!queue->empty()) {
                std::string data = std::move(queue->front());
                queue->pop_front();
                beast::error_code ignored;
                co_await ws->async_write(asio::buffer(data), asio::redirect_error(use_awaitable, ignored));
              }
              if (*close_after) {
                *close_after = false;
                beast::error_code ignored;
                co_await ws->async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ignored));
              }
              *writing = false;
            },
            asio::detached);
      };
      write = [queue, pump](std::string data) {
        queue->push_back(std::move(data));
        pump();
      };
      shut = [this, queue, pump, close_after]() {
        queue->push_back(dump_json(Json{{"type", "term_close"}, {"sid", sid}}));
        *close_after = true;
        pump();
      };
      socket_open = true;
      opened = true;
      failure.opening = false;
      write(dump_json(open_frame(sid, device_id, cols, rows)));
      emit(TermOpened{});
      quiet.expires_after(seconds(quiet_sec));
      quiet.async_wait([this](const beast::error_code& ec) {
        if (!ec && !got_output && !closing) emit(TermQuiet{});
      });
      for (;;) {
        beast::flat_buffer buffer;
        co_await ws->async_read(buffer, use_awaitable);
        auto frame = parse_json(beast::buffers_to_string(buffer.data()));
        if (!frame || !frame->is_object() || member(*frame, "sid") != sid) continue;
        const std::string type = text(member(*frame, "type"));
        if (type == "term_output") {
          got_output = true;
          emit(TermOutput{text(member(*frame, "data"))});
        } else if (type == "term_exit") {
          got_output = true;
          emit(TermExited{member(*frame, "code"), text(member(*frame, "reason"))});
          break;
        }
      }
    } catch (const beast::system_error& e) {
      failed = true;
      failure.code = e.code();
      failure.description = e.code().message();
      failure.kind = "system_error";
      failure.close_code = ws->reason().code;
      // A normal close by the hub ends the session without an error.
      if (opened && e.code() == websocket::error::closed &&
          (failure.close_code == websocket::close_code::normal || failure.close_code == 0))
        failed = false;
    }
    quiet.cancel();
    socket_open = false;
    shut = nullptr;
    write = nullptr;
    cancel_opening = nullptr;
    if (*writing) {
      *close_after = true;  // the writer closes once its frame is out
    } else {
      if (ws->is_open()) {
        beast::error_code ignored;
        co_await ws->async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ignored));
      }
      beast::error_code ignored;
      lowest.socket().close(ignored);
    }
    if (failed && !closing) emit(TermError{_explain(failure, token)});
  }
};

TerminalLink::TerminalLink(std::string url, std::string device_id, TerminalEventFn on_event,
                           TerminalLinkOptions options)
    : state_(std::make_shared<State>()) {
  state_->url = std::move(url);
  state_->device_id = std::move(device_id);
  state_->on_event = std::move(on_event);
  state_->sid = options.sid.empty() ? new_sid() : options.sid;
  state_->token = options.token;
  state_->quiet_sec = options.quiet_sec;
  state_->ping_sec = options.ping_sec;
  state_->open_timeout_sec = options.open_timeout_sec;
  state_->extra_ca_pem = options.extra_ca_pem;
  state_->cols = options.cols;
  state_->rows = options.rows;
}

// A link let go of ends its session too, so no shell is left running; its
// last events may still arrive after this.
TerminalLink::~TerminalLink() { close(); }

void TerminalLink::start() {
  if (state_->started.exchange(true)) return;
  spawn_thread("pelbo-terminal", [state = state_] { state->run(); }).detach();
}

void TerminalLink::send_input(const std::string& data) {
  if (data.empty()) return;
  if (!state_->loop_running || !state_->socket_open || state_->closing) return;
  std::string frame = dump_json(Json{{"type", "term_input"}, {"sid", state_->sid}, {"data", data}});
  asio::post(state_->io, [state = state_, frame = std::move(frame)]() mutable {
    if (state->write) state->write(std::move(frame));
  });
}

void TerminalLink::resize(int cols, int rows) {
  state_->cols = cols;
  state_->rows = rows;
  if (!state_->loop_running || !state_->socket_open || state_->closing) return;
  std::string frame =
      dump_json(Json{{"type", "term_resize"}, {"sid", state_->sid}, {"cols", cols}, {"rows", rows}});
  asio::post(state_->io, [state = state_, frame = std::move(frame)]() mutable {
    if (state->write) state->write(std::move(frame));
  });
}

void TerminalLink::close() {
  state_->closing = true;
  if (!state_->loop_running) return;
  asio::post(state_->io, [state = state_] {
    if (state->shut) state->shut();
    else if (state->cancel_opening) state->cancel_opening();
  });
}

const std::string& TerminalLink::sid() const { return state_->sid; }
int TerminalLink::cols() const { return state_->cols; }
int TerminalLink::rows() const { return state_->rows; }

TerminalLinkFactory default_terminal_link_factory() {
  return [](const std::string& url, const std::string& device_id, TerminalEventFn on_event,
            TerminalLinkOptions options) {
    return std::make_unique<TerminalLink>(url, device_id, std::move(on_event), std::move(options));
  };
}

std::string hub_events_url(const std::string& server_url, const std::string& token) {
  std::string url = trim(server_url);
  if (url.starts_with("https://")) url = "wss://" + url.substr(8);
  else if (url.starts_with("http://")) url = "ws://" + url.substr(7);
  if (auto q = url.find('?'); q != std::string::npos) url.resize(q);
  if (auto ws = url.find("/ws/"); ws != std::string::npos) url.resize(ws);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/ws/events?token=" + form_encode(token);
}

std::string new_sid() {
  unsigned char bytes[6] = {};
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no strong random source");
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string sid = "lt";
  for (unsigned char b : bytes) {
    sid.push_back(DIGITS[b >> 4]);
    sid.push_back(DIGITS[b & 15]);
  }
  return sid;
}

std::string scrub(const std::string& text, const std::string& token) {
  if (token.empty()) return text;
  std::string out = replace_all(text, token, "***");
  for (const std::string& encoded : {form_encode(token), percent_encode(token)})
    if (encoded != token) out = replace_all(out, encoded, "***");
  return out;
}

}  // namespace pelbo
