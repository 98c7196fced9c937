// The engine's inner state, shared by client*.cpp only (never included by
// other modules: it brings in Boost.Asio).
#pragma once

#include <deque>
#include <limits>
#include <map>
#include <mutex>

#include "base/thread.h"
#include "client.h"
#include "net_asio.h"

namespace pelbo {

namespace engine_detail {

using net::asio::awaitable;

// The loop of the current run, reachable from other threads while it lives.
struct LoopRef {
  std::mutex mutex;
  net::asio::io_context* context = nullptr;
  // Queues `fn` on the loop; false when no loop runs.
  bool post(std::function<void()> fn);
};

// One wait that another task may cut short.
struct Waiter {
  explicit Waiter(net::asio::any_io_executor ex) : timer(ex) {}
  net::asio::steady_timer timer;
  void wake() { timer.cancel(); }
};

// A counting semaphore on the loop thread; waiters are served first come,
// first served.
class AsyncSemaphore {
 public:
  AsyncSemaphore(net::asio::any_io_executor ex, int slots) : ex_(std::move(ex)), free_(slots) {}
  awaitable<void> acquire();
  void release();
  // Tasks waiting for a slot.
  std::size_t waiting() const { return waiting_.size(); }

 private:
  // A waiting task: resumed on its own executor when a slot is handed over.
  struct Resume {
    virtual ~Resume() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct ResumeWith final : Resume {
    explicit ResumeWith(Handler h) : handler(std::move(h)) {}
    void resume() override {
      auto ex = net::asio::get_associated_executor(handler);
      net::asio::post(ex, std::move(handler));
    }
    Handler handler;
  };

  net::asio::any_io_executor ex_;
  int free_;
  std::deque<std::unique_ptr<Resume>> waiting_;
};

// One open WebSocket, plain or TLS.
class WsLink {
 public:
  virtual ~WsLink() = default;
  virtual awaitable<void> write(const std::string& text) = 0;
  virtual awaitable<std::string> read() = 0;
  virtual awaitable<void> close_normally() = 0;
  virtual void abort() = 0;
  virtual int close_code() const = 0;
  virtual std::string peer_ip() const = 0;
};

struct Session {
  std::shared_ptr<WsLink> link;
  std::shared_ptr<Waiter> heartbeat_wait;
  bool open = true;
};

// A request waiting for its command_result.
struct Pending {
  std::shared_ptr<Waiter> wait;
  std::function<void(const Json&)> complete;  // once
  bool done = false;
  void finish(const Json& result) {
    if (done) return;
    done = true;
    complete(result);
    wait->wake();
  }
};

}  // namespace engine_detail

struct PCClientNode::Impl : std::enable_shared_from_this<PCClientNode::Impl> {
  template <class T>
  using awaitable = net::asio::awaitable<T>;
  Impl(EngineCallbacks callbacks, EngineOptions options, EngineServices services);

  // Set at construction.
  EngineCallbacks cb;
  EngineOptions opt;
  EngineServices svc;
  const Clock& clock;
  std::shared_ptr<HubAddressCache> address_cache;
  double heartbeat_sec = 2.0;
  bool speak_reminders = true;

  // Read from any thread.
  mutable std::mutex mutex;
  std::string server_url, token, device_name, device_id, state = "connecting";
  std::optional<long long> latency;
  std::optional<double> connected_since;
  Json last_telemetry = Json::object();
  std::shared_ptr<const Json> devices = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> activity = std::make_shared<const Json>(Json::array());
  std::shared_ptr<const Json> server_info = std::make_shared<const Json>(Json::object());
  std::atomic<bool> running{true}, connected{false}, auth_rejected{false};
  std::atomic<long long> actions_handled{0};
  std::atomic<bool> suspended{false};
  std::atomic<double> suspended_at{0.0};
  std::atomic<std::thread::id> loop_thread{};
  std::shared_ptr<engine_detail::LoopRef> loop = std::make_shared<engine_detail::LoopRef>();

  // Once per engine.
  bool telemetry_started = false;
  bool power_started = false;

  // The current run, on the loop thread only.
  net::asio::io_context* ctx = nullptr;
  WorkerThreads* pool = nullptr;
  std::unique_ptr<net::ssl::context> tls;
  std::unique_ptr<engine_detail::AsyncSemaphore> slots, send_lock;
  std::shared_ptr<engine_detail::Session> session;
  std::map<std::string, std::shared_ptr<engine_detail::Pending>> pending;
  std::shared_ptr<engine_detail::Waiter> attempt_wait;  // back-off and lookups
  bool stop_event = false, reconnect_now = false, prefer_ipv4 = true;
  double delay = 1.0;
  bool specs_done = false;
  std::optional<Json> static_specs;
  std::vector<std::shared_ptr<engine_detail::Waiter>> specs_waiters;

  // client.cpp: the loop and the connection.
  void emit_log(const std::string& text);
  void flush_log();
  std::vector<std::string> log_batch;  // the loop's lines of its current turn
  int actions_since_trim = 0;
  // A notice through the notice service, else through the notifier marked "⚡ ".
  void notify(const std::string& title, const std::string& message);
  void set_status(const std::string& state, const std::string& detail);
  void run();
  awaitable<void> main_loop();
  awaitable<void> attempt();
  awaitable<void> sleep_on(std::shared_ptr<engine_detail::Waiter> w, double seconds);
  awaitable<void> heartbeat_loop(std::shared_ptr<engine_detail::Session> s);
  awaitable<void> send_device_info(std::shared_ptr<engine_detail::Session> s);
  template <class F>
  awaitable<Json> on_pool(F fn);
  awaitable<std::vector<std::string>> find_addresses(const HubAddress& addr);
  awaitable<void> wait_lookup(std::shared_ptr<NameLookup> lookup, double seconds);
  awaitable<std::shared_ptr<engine_detail::WsLink>> open_link(const HubAddress& addr,
                                                              const std::vector<std::string>& ips,
                                                              const std::string& target);
  void wake_from_suspend();
  awaitable<void> close_link(std::shared_ptr<engine_detail::Session> s);
  awaitable<void> read_static_specs();
  awaitable<void> announce(std::string reason, std::shared_ptr<std::promise<bool>> done);
  std::string url() const {
    std::lock_guard lock(mutex);
    return server_url;
  }
  void start_services();
  void wake_attempt();
  void close_session();

  // client_frames.cpp: what travels over a connection.
  awaitable<bool> send(Json message);
  awaitable<bool> send_text(std::string data);  // a frame already written out
  void handle_frame(const std::string& data);
  awaitable<void> reply_task(std::string req_id, std::string action, Json payload);
  void apply_to_mirror(const Json& frame);
  void save_new_token(const std::string& token, const std::string& reason = "The hub issued a new access token");
  awaitable<void> make_request(HubRequest request, std::function<void(const Json&)> complete);
  void fail_pending(const std::string& reply);
  void do_reconnect();

  // Small accessors.
  std::string current_token() const {
    std::lock_guard lock(mutex);
    return token;
  }
  std::shared_ptr<const Json> get_devices() const {
    std::lock_guard lock(mutex);
    return devices;
  }
};

}  // namespace pelbo

namespace pelbo {

// Runs `fn` on a worker thread and comes back to the loop with its result;
// what `fn` throws reaches the caller. Two hops and nothing else: the
// coroutine is resumed on the loop straight from the worker's post.
template <class F>
engine_detail::awaitable<Json> PCClientNode::Impl::on_pool(F fn) {
  auto start = [pool = pool, loop_ex = ctx->get_executor(), fn = std::move(fn)](auto handler) mutable {
    auto guard = net::asio::make_work_guard(loop_ex);  // the loop keeps running while the job does
    pool->post([fn = std::move(fn), handler = std::move(handler), guard = std::move(guard)]() mutable {
      Json value;
      std::exception_ptr error;
      try {
        value = fn();
      } catch (...) {
        error = std::current_exception();
      }
      auto ex = net::asio::get_associated_executor(handler, guard.get_executor());
      net::asio::post(ex, [handler = std::move(handler), error, value = std::move(value)]() mutable {
        handler(error, std::move(value));
      });
    });
  };
  return net::asio::async_initiate<const net::asio::use_awaitable_t<>&, void(std::exception_ptr, Json)>(
      std::move(start), net::asio::use_awaitable);
}

}  // namespace pelbo
