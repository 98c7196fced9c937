#include "client.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include <openssl/x509.h>

#include "base/log.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/thread.h"
#include "client_impl.h"
#include "config.h"
#include "net_tls.h"
#include "protocol.h"
#include "version.h"

namespace pelbo {

using namespace engine_detail;
namespace asio = net::asio;
namespace beast = net::beast;
namespace websocket = net::websocket;
namespace http = net::http;
using net::tcp;
using net::use_awaitable;

namespace {

constexpr double SUSPEND_LIMIT_SEC = 30.0;
constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(20);
// Beast pings after half the idle time: a ping every 20 s, and the
// connection is lost when nothing answers for 20 s more.
constexpr auto IDLE_TIMEOUT = std::chrono::seconds(40);
constexpr double LOOKUP_GRACE_SEC = 20.0;
// The most worker threads at once: the action slots, a heartbeat's reading
// and the static specs, with room to spare.
constexpr int WORKER_THREADS = 8;

template <class Next>
class WsLinkT final : public WsLink {
 public:
  template <class... Args>
  explicit WsLinkT(Args&&... args) : ws(std::forward<Args>(args)...) {}

  awaitable<void> write(const std::string& text) override {
    ws.text(true);
    co_await ws.async_write(asio::buffer(text), use_awaitable);
  }
  awaitable<std::string> read() override {
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, use_awaitable);
    co_return beast::buffers_to_string(buffer.data());
  }
  awaitable<void> close_normally() override {
    co_await ws.async_close(websocket::close_code::normal, use_awaitable);
  }
  void abort() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
  }
  int close_code() const override { return ws.reason().code; }
  std::string peer_ip() const override { return peer; }

  websocket::stream<Next> ws;
  std::string peer;
};

using PlainLink = WsLinkT<beast::tcp_stream>;
using TlsLink = WsLinkT<beast::ssl_stream<beast::tcp_stream>>;

// Where an attempt failed, for its log line.
enum class Phase { lookup, connect, handshake };

struct AttemptError : std::runtime_error {
  AttemptError(Phase p, const std::string& what) : std::runtime_error(what), phase(p) {}
  Phase phase;
};

std::string error_text(const std::exception& e) {
  // Beast and Asio texts can carry the address; never the query with the key.
  return protocol::without_query(e.what());
}

template <class Lowest>
awaitable<std::string> tcp_connect(Lowest& lowest, const std::vector<tcp::endpoint>& endpoints) {
  lowest.expires_after(HANDSHAKE_TIMEOUT);
  try {
    auto peer = co_await lowest.async_connect(endpoints, use_awaitable);
    co_return peer.address().to_string();
  } catch (const std::exception& e) {
    throw AttemptError(Phase::connect, error_text(e));
  }
}

// The WebSocket handshake; a 401 or 403 answer marks the key refused.
template <class Link>
awaitable<void> ws_handshake(Link& link, const std::string& host_header, const std::string& target,
                             std::atomic<bool>& auth_rejected) {
  auto& ws = link.ws;
  ws.set_option(websocket::stream_base::timeout{HANDSHAKE_TIMEOUT, IDLE_TIMEOUT, true});
  ws.read_message_max(protocol::MAX_FRAME_BYTES);
  websocket::response_type res;
  int status = 0;
  try {
    co_await ws.async_handshake(res, host_header, target, use_awaitable);
  } catch (const beast::system_error& e) {
    if (e.code() != websocket::error::upgrade_declined) throw AttemptError(Phase::handshake, error_text(e));
    status = static_cast<int>(res.result_int());
  }
  if (status == 0) co_return;
  if (protocol::is_auth_refusal(status)) {
    auth_rejected = true;
    throw AttemptError(Phase::handshake, "auth:" + std::to_string(status));
  }
  throw AttemptError(Phase::handshake, "server rejected WebSocket connection: HTTP " + std::to_string(status));
}

}  // namespace

bool LoopRef::post(std::function<void()> fn) {
  std::lock_guard lock(mutex);
  if (!context) return false;
  asio::post(*context, std::move(fn));
  return true;
}

awaitable<void> AsyncSemaphore::acquire() {
  if (free_ > 0 && waiting_.empty()) {
    --free_;
    co_return;
  }
  // The task waits in line with no timer of its own; release() resumes it.
  auto wait = [this](auto handler) {
    waiting_.push_back(std::make_unique<ResumeWith<decltype(handler)>>(std::move(handler)));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(wait), use_awaitable);
}

void AsyncSemaphore::release() {
  if (waiting_.empty()) {
    ++free_;
    return;
  }
  // The slot passes straight to the first in line.
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  next->resume();
}

PCClientNode::Impl::Impl(EngineCallbacks callbacks, EngineOptions options, EngineServices services)
    : cb(std::move(callbacks)),
      opt(std::move(options)),
      svc(std::move(services)),
      clock(opt.clock ? *opt.clock : system_clock()) {
  server_url = opt.server_url.empty() ? config::SERVER_URL() : opt.server_url;
  token = opt.token.empty() ? config::TOKEN() : opt.token;
  device_name = opt.device_name.empty() ? config::DEVICE_NAME() : opt.device_name;
  device_id = opt.device_id.empty() ? config::DEVICE_ID() : opt.device_id;
  heartbeat_sec = opt.heartbeat_sec ? *opt.heartbeat_sec : config::HEARTBEAT_INTERVAL_SEC();
  speak_reminders = opt.speak_reminders ? *opt.speak_reminders : config::SPEAK_REMINDERS();
  address_cache = std::make_shared<HubAddressCache>(
      opt.hub_address_file.empty() ? HUB_ADDRESS_CACHE() : opt.hub_address_file, clock);
}

void PCClientNode::Impl::emit_log(const std::string& text) {
  if (cb.on_log) {
    try {
      cb.on_log(text);
      return;
    } catch (...) {
    }
  }
  // The loop's own lines leave together when its current turn of work is
  // done: a burst of actions then costs one console write, not two an action.
  if (ctx && !ctx->stopped() && loop_thread.load() == std::this_thread::get_id()) {
    log_batch.push_back(text);
    if (log_batch.size() == 1) asio::post(*ctx, [self = shared_from_this()] { self->flush_log(); });
    return;
  }
  log_line(text);
}

void PCClientNode::Impl::flush_log() {
  if (log_batch.empty()) return;
  std::vector<std::string> lines;
  lines.swap(log_batch);
  log_lines(lines);
}

void PCClientNode::Impl::notify(const std::string& title, const std::string& message) {
  if (svc.notice) svc.notice(title, message);
  else if (cb.notifier) cb.notifier("⚡ " + title, message, "");
}

void PCClientNode::Impl::set_status(const std::string& new_state, const std::string& detail) {
  {
    std::lock_guard lock(mutex);
    state = new_state;
  }
  if (!cb.on_status) return;
  try {
    cb.on_status(new_state, detail);
  } catch (...) {
  }
}

void PCClientNode::Impl::wake_attempt() {
  if (attempt_wait) attempt_wait->wake();
}

void PCClientNode::Impl::close_session() {
  auto s = session;
  if (!s || !s->open) return;
  s->open = false;
  asio::co_spawn(*ctx, close_link(s), asio::detached);
}

awaitable<void> PCClientNode::Impl::close_link(std::shared_ptr<Session> s) {
  co_await send_lock->acquire();
  try {
    co_await s->link->close_normally();
  } catch (const std::exception&) {
    s->link->abort();
  }
  send_lock->release();
}

awaitable<void> PCClientNode::Impl::sleep_on(std::shared_ptr<Waiter> w, double seconds) {
  if (seconds <= 0) co_return;
  if (!std::isfinite(seconds)) {
    // Until woken.
    w->timer.expires_at(asio::steady_timer::time_point::max());
  } else if (opt.timers) {
    w->timer.expires_at(asio::steady_timer::time_point::max());
    std::weak_ptr<Waiter> weak = w;
    opt.timers->schedule(seconds, [loop = loop, weak] {
      loop->post([weak] {
        if (auto live = weak.lock()) live->wake();
      });
    });
  } else {
    w->timer.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
        std::chrono::duration<double>(seconds)));
  }
  beast::error_code cut_short;
  co_await w->timer.async_wait(asio::redirect_error(use_awaitable, cut_short));
}

void PCClientNode::Impl::start_services() {
  if (svc.start_telemetry && !telemetry_started) {
    telemetry_started = true;
    try {
      svc.start_telemetry();
    } catch (...) {
    }
  }
  if (svc.start_power_events && !power_started) {
    try {
      power_started = svc.start_power_events();
    } catch (const std::exception& e) {
      emit_log(std::string("[-] Power events unavailable: ") + e.what());
    }
  }
  if (svc.start_update_watcher) {
    std::weak_ptr<Impl> weak = weak_from_this();
    try {
      svc.start_update_watcher(
          [weak](const std::string& title, const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->notify(title, message);
          },
          [weak]() -> std::pair<std::string, std::string> {
            auto self = weak.lock();
            if (!self) return {};
            const PCClientNode::Impl& me = *self;
            return {protocol::http_base_url(me.url()), me.current_token()};
          },
          [weak] {
            auto self = weak.lock();
            return self && self->running.load();
          },
          [weak](const std::string& line) {
            if (auto self = weak.lock()) self->emit_log(line);
          });
    } catch (const std::exception& e) {
      emit_log(std::string("[-] Update checks unavailable: ") + e.what());
    }
  }
  if (svc.start_meeting_bridge) {
    try {
      std::string error = svc.start_meeting_bridge();
      if (!error.empty()) emit_log("[-] Browser extension link unavailable: " + error);
    } catch (const std::exception& e) {
      emit_log(std::string("[-] Browser extension link unavailable: ") + e.what());
    }
  }
}

void PCClientNode::Impl::run() {
  asio::io_context context;
  WorkerThreads workers(WORKER_THREADS);  // started as the work comes
  ctx = &context;
  pool = &workers;
  tls = net::client_tls_context(opt.extra_ca_pem);
  slots = std::make_unique<AsyncSemaphore>(context.get_executor(), MAX_PARALLEL_ACTIONS);
  send_lock = std::make_unique<AsyncSemaphore>(context.get_executor(), 1);
  stop_event = false;
  reconnect_now = false;
  specs_done = false;
  static_specs.reset();
  specs_waiters.clear();
  {
    std::lock_guard lock(loop->mutex);
    loop->context = &context;
  }
  std::exception_ptr failure;
  asio::co_spawn(context, main_loop(), [&](std::exception_ptr e) {
    failure = e;
    context.stop();
  });
  context.run();
  flush_log();
  {
    std::lock_guard lock(loop->mutex);
    loop->context = nullptr;
  }
  // Actions still running finish before the loop's state goes away.
  workers.stop();
  session.reset();
  pending.clear();
  attempt_wait.reset();
  specs_waiters.clear();
  slots.reset();
  send_lock.reset();
  ctx = nullptr;
  pool = nullptr;
  connected = false;
  if (failure) std::rethrow_exception(failure);
}

// The static specs, read once per run off the loop.
awaitable<void> PCClientNode::Impl::read_static_specs() {
  auto self = shared_from_this();
  std::optional<Json> specs;
  // g++ 12 mishandles a lambda written inside a co_await expression: its
  // captures are released twice. Every job is named before it is awaited.
  auto job = [self] {
    return self->svc.collect_static_specs
               ? self->svc.collect_static_specs()
               : Json{{"hostname", host_name()}, {"platform", PCClientNode::_platform_name()}};
  };
  try {
    specs = co_await on_pool(std::move(job));
  } catch (const std::exception&) {
  }
  specs_done = true;
  static_specs = std::move(specs);
  for (auto& w : specs_waiters) w->wake();
  specs_waiters.clear();
}

awaitable<void> PCClientNode::Impl::main_loop() {
  start_services();
  asio::co_spawn(*ctx, read_static_specs(), asio::detached);
  delay = 1.0;
  prefer_ipv4 = true;
  while (running) {
    double started = clock.monotonic();
    co_await attempt();
    if (!running) break;
    if (reconnect_now) {
      reconnect_now = false;
      stop_event = false;
      delay = 1.0;
      continue;
    }
    delay = clock.monotonic() - started > 15.0 ? 1.0 : std::min(20.0, delay * 2.0);
    if (auth_rejected) delay = std::max(delay, 15.0);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    double wait = delay + std::uniform_real_distribution<double>(0.0, 0.5)(rng);
    set_status(auth_rejected ? "unauthorized" : "offline",
               "Reconnecting in " + std::to_string(static_cast<long long>(std::nearbyint(wait))) + "s");
    emit_log("[-] Reconnecting in " + fixed(wait, 1) + "s...");
    if (!stop_event) {
      attempt_wait = std::make_shared<Waiter>(ctx->get_executor());
      co_await sleep_on(attempt_wait, wait);
      attempt_wait.reset();
    }
    stop_event = false;
    if (reconnect_now) {
      reconnect_now = false;
      delay = 1.0;
    }
  }
}

awaitable<void> PCClientNode::Impl::wait_lookup(std::shared_ptr<NameLookup> lookup, double seconds) {
  auto w = std::make_shared<Waiter>(ctx->get_executor());
  attempt_wait = w;
  std::weak_ptr<Waiter> weak = w;
  lookup->set_waker([loop = loop, weak] {
    loop->post([weak] {
      if (auto live = weak.lock()) live->wake();
    });
  });
  if (!lookup->result() && !stop_event) co_await sleep_on(w, seconds);
  lookup->set_waker({});
  attempt_wait.reset();
}

awaitable<std::vector<std::string>> PCClientNode::Impl::find_addresses(const HubAddress& addr) {
  if (is_ip_address(addr.host)) co_return std::vector<std::string>{addr.host};
  const bool fast = is_named_host(addr.host) && prefer_ipv4;
  auto cache = address_cache;
  std::string host = addr.host;
  auto lookup = NameLookup::start(opt.resolver, host, addr.port, prefer_ipv4,
                                  [cache, host, fast](const LookupAnswer& a) {
                                    if (fast && !a.addresses.empty()) cache->save(host, a.addresses.front());
                                  });
  if (!fast) {
    // The system's own lookup, waited for in full.
    co_await wait_lookup(lookup, INFINITY);
  } else {
    co_await wait_lookup(lookup, DNS_FAST_TIMEOUT_SEC);
    if (!running || stop_event) co_return std::vector<std::string>{};
    if (!lookup->result()) {
      if (auto ip = cache->saved(host)) {
        emit_log("[*] DNS for " + host + " is slow; dialling its last known address " + *ip + ".");
        co_return std::vector<std::string>{*ip};
      }
      co_await wait_lookup(lookup, LOOKUP_GRACE_SEC);
      if (!running || stop_event) co_return std::vector<std::string>{};
      if (!lookup->result()) throw AttemptError(Phase::connect, "timed out looking up " + host);
    }
    if (!lookup->result()->ok()) {
      if (auto ip = cache->saved(host)) {
        emit_log("[*] DNS lookup for " + host + " failed (" + lookup->result()->error +
                 "); dialling its last known address " + *ip + ".");
        co_return std::vector<std::string>{*ip};
      }
    }
  }
  auto answer = lookup->result();
  if (!running || stop_event || !answer) co_return std::vector<std::string>{};
  if (!answer->ok()) throw AttemptError(Phase::lookup, answer->error);
  if (fast && !answer->addresses.empty()) co_return std::vector<std::string>{answer->addresses.front()};
  co_return answer->addresses;
}

awaitable<std::shared_ptr<WsLink>> PCClientNode::Impl::open_link(const HubAddress& addr,
                                                                 const std::vector<std::string>& ips,
                                                                 const std::string& target) {
  std::vector<tcp::endpoint> endpoints;
  unsigned short port = static_cast<unsigned short>(std::stoi(addr.port));
  for (const std::string& ip : ips) {
    beast::error_code ec;
    auto a = asio::ip::make_address(ip, ec);
    if (!ec) endpoints.emplace_back(a, port);
  }
  if (endpoints.empty()) throw AttemptError(Phase::connect, "no address to dial for " + addr.host);
  std::string host_header = addr.host.find(':') != std::string::npos ? "[" + addr.host + "]" : addr.host;
  if (addr.explicit_port) host_header += ":" + addr.port;

  if (!addr.tls) {
    auto link = std::make_shared<PlainLink>(ctx->get_executor());
    link->peer = co_await tcp_connect(beast::get_lowest_layer(link->ws), endpoints);
    beast::get_lowest_layer(link->ws).expires_never();
    co_await ws_handshake(*link, host_header, target, auth_rejected);
    co_return link;
  }
  auto link = std::make_shared<TlsLink>(ctx->get_executor(), *tls);
  SSL* ssl = link->ws.next_layer().native_handle();
  if (is_ip_address(addr.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), addr.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, addr.host.c_str());
    SSL_set1_host(ssl, addr.host.c_str());
  }
  link->peer = co_await tcp_connect(beast::get_lowest_layer(link->ws), endpoints);
  try {
    co_await link->ws.next_layer().async_handshake(net::ssl::stream_base::client, use_awaitable);
  } catch (const std::exception& e) {
    throw AttemptError(Phase::handshake, error_text(e));
  }
  beast::get_lowest_layer(link->ws).expires_never();
  co_await ws_handshake(*link, host_header, target, auth_rejected);
  co_return link;
}

awaitable<void> PCClientNode::Impl::attempt() {
  const std::string hub = url();
  if (auth_rejected) set_status("unauthorized", "Trying again");
  else set_status("connecting", hub);
  emit_log("[*] Connecting to Pelbo Central Server: " + hub + " ...");

  std::shared_ptr<Session> s;
  std::string line;
  bool replaced = false;
  try {
    auto addr = parse_hub_address(hub);
    if (!addr) throw AttemptError(Phase::connect, "the hub address is not a ws:// or wss:// address");
    auto ips = co_await find_addresses(*addr);
    if (!running || stop_event) co_return;
    protocol::HubConnectQuery q;
    q.token = current_token();
    q.device_id = device_id;
    q.name = device_name;
    q.hostname = opt.hostname.empty() ? host_name() : opt.hostname;
    q.platform = opt.platform ? *opt.platform : PCClientNode::_platform_name();
    q.boot_time = opt.boot_time ? *opt.boot_time : protocol::boot_time();
    std::string target = protocol::connect_url(addr->target, q);
    auto link = co_await open_link(*addr, ips, target);
    if (!running || stop_event) {
      // Stopped, or told to reconnect, while the handshake ran: this link is not used.
      auto unused = std::make_shared<Session>();
      unused->link = link;
      asio::co_spawn(*ctx, close_link(unused), asio::detached);
      co_return;
    }

    s = std::make_shared<Session>();
    s->link = link;
    session = s;
    connected = true;
    {
      std::lock_guard lock(mutex);
      connected_since = clock.wall();
    }
    bool proxied = opt.proxy_configured ? opt.proxy_configured().value_or(true)
                                        : proxy_configured(get_env).value_or(true);
    if (is_named_host(addr->host) && is_ip_address(link->peer_ip()) && !proxied)
      address_cache->save(addr->host, link->peer_ip());
    auth_rejected = false;
    set_status("online", hub);
    emit_log("[+] Connected to Server as '" + device_name + "' (ID: " + device_id + ")");
    asio::co_spawn(*ctx, heartbeat_loop(s), asio::detached);
    asio::co_spawn(*ctx, send_device_info(s), asio::detached);
    try {
      for (;;) handle_frame(co_await link->read());
    } catch (const beast::system_error& e) {
      int code = link->close_code();
      if (e.code() == websocket::error::closed && code == protocol::CLOSE_REPLACED) {
        running = false;
        replaced = true;
        line = "[-] Another Pelbo client for this PC connected; this one is stopping.";
      } else if (e.code() == websocket::error::closed) {
        if (code != websocket::close_code::normal && code != websocket::close_code::going_away)
          line = "[-] Server connection lost (the hub closed the connection with code " + std::to_string(code) + ").";
      } else if (s->open) {
        line = "[-] Server connection lost (" + error_text(e) + ").";
      }
    }
  } catch (const AttemptError& e) {
    std::string what = e.what();
    if (what.rfind("auth:", 0) == 0)
      line = "[-] The hub rejected this PC's sign-in (HTTP " + what.substr(5) + "). Pair this PC again.";
    else if (e.phase == Phase::handshake)
      line = "[-] Server rejected the connection (" + what + ").";
    else if (e.phase == Phase::lookup) {
      line = "[-] Could not resolve the hub address (" + what + ").";
      prefer_ipv4 = !prefer_ipv4;
    } else
      line = "[-] Server connection lost (" + what + ").";
  } catch (const std::exception& e) {
    line = std::string("[-] Unexpected client error: ") + e.what();
  }
  if (!line.empty()) emit_log(line);

  const bool was_up = s != nullptr;
  if (s) {
    if (s->open) s->link->abort();
    s->open = false;
    if (s->heartbeat_wait) s->heartbeat_wait->wake();
  }
  connected = false;
  session.reset();
  {
    std::lock_guard lock(mutex);
    latency.reset();
  }
  fail_pending("Disconnected from hub.");
  if (was_up) set_status("offline", "Disconnected");
  if (replaced) set_status("offline", "Replaced by another Pelbo client on this PC");
}

awaitable<void> PCClientNode::Impl::announce(std::string reason, std::shared_ptr<std::promise<bool>> done) {
  done->set_value(co_await send(protocol::going_offline(reason)));
}

void PCClientNode::Impl::wake_from_suspend() {
  if (!suspended.exchange(false)) return;
  emit_log("[*] The PC woke up; reconnecting to the hub.");
  do_reconnect();
}

void PCClientNode::Impl::do_reconnect() {
  reconnect_now = true;
  stop_event = true;
  wake_attempt();
  close_session();
}

awaitable<void> PCClientNode::Impl::heartbeat_loop(std::shared_ptr<Session> s) {
  auto self = shared_from_this();
  while (running && s->open) {
    s->heartbeat_wait = std::make_shared<Waiter>(ctx->get_executor());
    if (suspended) {
      if (clock.monotonic() - suspended_at.load() > SUSPEND_LIMIT_SEC) wake_from_suspend();
      co_await sleep_on(s->heartbeat_wait, 0.5);
      continue;
    }
    double started = clock.monotonic();
    auto job = [self] { return self->svc.collect_telemetry ? self->svc.collect_telemetry() : Json::object(); };
    try {
      Json record = co_await on_pool(std::move(job));
      if (!record.is_object()) record = Json::object();
      std::optional<long long> ping;
      {
        std::lock_guard lock(mutex);
        ping = latency;
        record["last_ping_ms"] = ping ? Json(*ping) : Json(nullptr);
        last_telemetry = record;
      }
      if (cb.on_telemetry) {
        try {
          cb.on_telemetry(record);
        } catch (...) {
        }
      }
      if (!s->open || session != s) break;
      if (!co_await send(protocol::heartbeat(device_id, record, clock.wall()))) {
        // A connection that cannot carry heartbeats is dropped, so that it reconnects.
        if (s->open) s->link->abort();
        break;
      }
    } catch (const std::exception& e) {
      emit_log(std::string("[-] Heartbeat error: ") + e.what());
    }
    if (!s->open) break;
    co_await sleep_on(s->heartbeat_wait, std::max(0.2, heartbeat_sec - (clock.monotonic() - started)));
  }
}

awaitable<void> PCClientNode::Impl::send_device_info(std::shared_ptr<Session> s) {
  if (!specs_done) {
    auto w = std::make_shared<Waiter>(ctx->get_executor());
    specs_waiters.push_back(w);
    co_await sleep_on(w, std::numeric_limits<double>::infinity());
  }
  if (!static_specs || !s->open || session != s) co_return;
  try {
    std::string ver = opt.client_version.empty() ? version::current_version() : opt.client_version;
    co_await send(protocol::device_info(*static_specs, ver, heartbeat_sec));
  } catch (const std::exception&) {
  }
}

// The engine's outward face.

PCClientNode::PCClientNode(StatusCallback on_status, LogCallback on_log, EventCallback on_event,
                           TelemetryCallback on_telemetry, Notifier notifier, std::string server_url,
                           std::string token) {
  EngineOptions options;
  options.server_url = std::move(server_url);
  options.token = std::move(token);
  impl_ = std::make_shared<Impl>(EngineCallbacks{std::move(on_status), std::move(on_log), std::move(on_event),
                                                 std::move(on_telemetry), std::move(notifier)},
                                 std::move(options), EngineServices{});
}

PCClientNode::PCClientNode(EngineCallbacks callbacks, EngineOptions options, EngineServices services)
    : impl_(std::make_shared<Impl>(std::move(callbacks), std::move(options), std::move(services))) {}

PCClientNode::~PCClientNode() = default;

void PCClientNode::run() {
  if (!impl_->running) return;
  impl_->loop_thread = std::this_thread::get_id();
  try {
    impl_->run();
  } catch (...) {
    impl_->loop_thread = std::thread::id{};
    throw;
  }
  impl_->loop_thread = std::thread::id{};
}

void PCClientNode::stop() {
  impl_->running = false;
  impl_->loop->post([self = impl_] {
    self->stop_event = true;
    self->wake_attempt();
    self->close_session();
  });
}

bool PCClientNode::reconnect() {
  if (!impl_->running) return false;
  return impl_->loop->post([self = impl_] { self->do_reconnect(); });
}

bool PCClientNode::announce_offline(const std::string& reason, double wait) {
  if (impl_->loop_thread.load() == std::this_thread::get_id() || !impl_->connected) return false;
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  bool posted = impl_->loop->post([self = impl_, reason, done] {
    asio::co_spawn(*self->ctx, self->announce(reason, done), asio::detached);
  });
  if (!posted) return false;
  if (result.wait_for(std::chrono::duration<double>(wait)) != std::future_status::ready) return false;
  return result.get();
}

HubRequest PCClientNode::send_command(const std::string& query, bool return_audio,
                                      const std::string& session_id) const {
  return HubRequest{protocol::command_request(impl_->device_id, query, return_audio, session_id), COMMAND_TIMEOUT_SEC};
}

HubRequest PCClientNode::send_action(const std::string& device_id, const std::string& action, const Json& payload,
                                     double timeout) const {
  return HubRequest{protocol::action_request(device_id, action, payload), timeout > 0 ? timeout : COMMAND_TIMEOUT_SEC};
}

std::optional<std::shared_future<Json>> PCClientNode::submit(HubRequest request,
                                                             std::function<void(const Json&)> on_done) {
  auto promise = std::make_shared<std::promise<Json>>();
  std::shared_future<Json> future = promise->get_future().share();
  auto complete = [promise, on_done = std::move(on_done)](const Json& result) {
    promise->set_value(result);
    if (on_done) {
      try {
        on_done(result);
      } catch (...) {
      }
    }
  };
  bool posted = impl_->loop->post([self = impl_, request = std::move(request), complete = std::move(complete)] {
    asio::co_spawn(*self->ctx, self->make_request(request, complete), asio::detached);
  });
  if (!posted) return std::nullopt;
  return future;
}

void PCClientNode::on_suspend() {
  impl_->suspended_at = impl_->clock.monotonic();
  impl_->suspended = true;
  log("[*] The PC is going to sleep; telling the hub.");
  announce_offline("sleep", 1.5);
}

void PCClientNode::on_resume() {
  if (!impl_->suspended.exchange(false)) return;
  log("[*] The PC woke up; reconnecting to the hub.");
  reconnect();
}

void PCClientNode::on_session_end(const std::string& kind) { announce_offline(kind, 2.0); }

void PCClientNode::log(const std::string& text) { impl_->emit_log(text); }

std::string PCClientNode::_platform_name() { return protocol::platform_name(); }

bool PCClientNode::connected() const { return impl_->connected; }
bool PCClientNode::running() const { return impl_->running; }
void PCClientNode::set_running(bool running) { impl_->running = running; }
bool PCClientNode::auth_rejected() const { return impl_->auth_rejected; }

std::string PCClientNode::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state;
}
std::optional<long long> PCClientNode::latency_ms() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->latency;
}
std::optional<double> PCClientNode::connected_since() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connected_since;
}
long long PCClientNode::actions_handled() const { return impl_->actions_handled; }
Json PCClientNode::last_telemetry() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->last_telemetry;
}
std::shared_ptr<const Json> PCClientNode::devices() const { return impl_->get_devices(); }
std::shared_ptr<const Json> PCClientNode::activity() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->activity;
}
std::shared_ptr<const Json> PCClientNode::server_info() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->server_info;
}
std::string PCClientNode::device_id() const { return impl_->device_id; }
std::string PCClientNode::device_name() const { return impl_->device_name; }
std::string PCClientNode::server_url() const { return impl_->url(); }
std::string PCClientNode::token() const { return impl_->current_token(); }
void PCClientNode::set_token(const std::string& token) {
  std::lock_guard lock(impl_->mutex);
  impl_->token = token;
}
std::shared_ptr<LocalExecutor> PCClientNode::executor() const { return impl_->svc.executor; }
TelemetryCollector* PCClientNode::collector() const { return impl_->svc.collector; }

}  // namespace pelbo
