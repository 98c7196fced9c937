// The hub connection engine: keeps this PC connected to the hub, sends
// heartbeats, runs the hub's actions and answers them, mirrors the account,
// and carries the window's requests.
//
// run() drives one event loop on the calling thread until the engine stops.
// Other threads enter only through submit, reconnect, stop, announce_offline
// and the power hooks; the fields the window reads are safe from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "hub_address.h"

namespace pelbo {

class LocalExecutor;
class TelemetryCollector;

inline constexpr int MAX_PARALLEL_ACTIONS = 4;
inline constexpr double COMMAND_TIMEOUT_SEC = 60.0;
inline constexpr std::size_t MAX_ACTIVITY = 100;

// The engine callbacks, each optional.
using StatusCallback = std::function<void(const std::string& state, const std::string& detail)>;
using LogCallback = std::function<void(const std::string& text)>;
using EventCallback = std::function<void(const Json& message)>;
using TelemetryCallback = std::function<void(const Json& record)>;
using Notifier = std::function<void(const std::string& title, const std::string& message, const std::string& query)>;

struct EngineCallbacks {
  StatusCallback on_status;
  LogCallback on_log;
  EventCallback on_event;
  TelemetryCallback on_telemetry;
  Notifier notifier;
};

// What the engine uses of the rest of the agent. Each is optional; a missing
// one is left out, or stands in as noted.
struct EngineServices {
  // Runs one hub action and gives its ActionResult (the local executor).
  // Missing: every action fails with a sentence saying so.
  std::function<Json(const std::string& action, const Json& payload)> execute_action;
  // The TelemetryRecord of one heartbeat, read on a worker thread.
  std::function<Json()> collect_telemetry;
  // The StaticSpecs, read once per engine run on a worker thread.
  std::function<Json()> collect_static_specs;
  // A pop-up through the executor's notice (which adds the "⚡ " sign).
  // Missing: the notifier callback gets the title with that sign.
  std::function<void(const std::string& title, const std::string& message)> notice;
  // Speaks a text on a thread of its own.
  std::function<void(const std::string& text)> speak;

  // Services started when a run begins.
  std::function<void()> start_telemetry;  // once per engine
  // Gives true when the power-event window exists; tried again on the next
  // run until it does.
  std::function<bool()> start_power_events;
  // The update watcher: notify(title, message), get_hub() -> (base, key),
  // is_running(), log(line).
  std::function<void(std::function<void(const std::string&, const std::string&)> notify,
                     std::function<std::pair<std::string, std::string>()> get_hub,
                     std::function<bool()> is_running, std::function<void(const std::string&)> log)>
      start_update_watcher;
  // The meeting bridge: gives "" when it runs, else why it could not start.
  std::function<std::string()> start_meeting_bridge;

  // The executor and the collector behind the services above, kept for the
  // window's pages to read; none when the engine was made without them.
  std::shared_ptr<LocalExecutor> executor;
  TelemetryCollector* collector = nullptr;
};

// The engine's waits. Without one the engine uses its event loop's timers;
// tests pass one whose time moves only when the test says so.
class EngineTimers {
 public:
  virtual ~EngineTimers() = default;
  // Calls `fire` once, from any thread, when `seconds` have passed.
  virtual void schedule(double seconds, std::function<void()> fire) = 0;
};

struct EngineOptions {
  std::string server_url;   // empty: SERVER_URL
  std::string token;        // empty: TOKEN
  std::string device_name;  // empty: DEVICE_NAME
  std::string device_id;    // empty: DEVICE_ID
  std::string hostname;     // empty: the computer's host name
  std::optional<std::string> platform;      // none: the running system's name
  std::optional<std::optional<long long>> boot_time;  // none: read from the system
  std::optional<double> heartbeat_sec;      // none: HEARTBEAT_INTERVAL_SEC
  std::optional<bool> speak_reminders;      // none: SPEAK_REMINDERS
  std::string client_version;               // empty: the installed version

  const Clock* clock = nullptr;    // none: the system clock
  EngineTimers* timers = nullptr;  // none: the loop's own timers
  Resolver resolver;               // none: the system's lookup
  std::filesystem::path hub_address_file;  // empty: HUB_ADDRESS_CACHE()
  // Whether a proxy is configured (none: the settings cannot be read).
  // Missing: read from the environment.
  std::function<std::optional<bool>()> proxy_configured;
  // A PEM CA trusted besides the system's (TLS still checks the hub's name).
  std::string extra_ca_pem;

  // Where a rotated key goes: each file with whether it must already exist.
  // Missing: the files of the running program.
  std::function<std::vector<std::pair<std::filesystem::path, bool>>()> token_env_files;
  // Stores a rotated key in the process. Missing: the settings store.
  std::function<void(const std::string&)> store_token;
};

// A request for the hub, made by send_command or send_action and run by submit.
struct HubRequest {
  Json message;
  double timeout_sec = COMMAND_TIMEOUT_SEC;
};

class PCClientNode {
 public:
  PCClientNode(StatusCallback on_status = {}, LogCallback on_log = {}, EventCallback on_event = {},
               TelemetryCallback on_telemetry = {}, Notifier notifier = {}, std::string server_url = {},
               std::string token = {});
  PCClientNode(EngineCallbacks callbacks, EngineOptions options, EngineServices services = {});
  ~PCClientNode();
  PCClientNode(const PCClientNode&) = delete;
  PCClientNode& operator=(const PCClientNode&) = delete;

  // Runs the engine on the calling thread until stop() or close code 4000.
  // May be called again after it returned while running() is true.
  // Rethrows what escaped the loop (the window restarts it after 5 s).
  void run();
  // From any thread: the engine stops for good; run() returns soon after.
  void stop();
  // From any thread: drops the connection (or cuts a back-off wait short)
  // and connects again at once. False when not running or no loop runs.
  bool reconnect();
  // From any thread but the engine's: sends going_offline and waits up to
  // `wait` seconds for it to leave. True when it was sent.
  bool announce_offline(const std::string& reason, double wait = 1.5);

  // Requests, run on the loop by submit. The future is none when no loop
  // runs (the request is then dropped); `on_done` runs on the loop with the
  // result.
  HubRequest send_command(const std::string& query, bool return_audio = false,
                          const std::string& session_id = "pc_app") const;
  HubRequest send_action(const std::string& device_id, const std::string& action, const Json& payload = Json::object(),
                         double timeout = 0) const;
  std::optional<std::shared_future<Json>> submit(HubRequest request,
                                                 std::function<void(const Json&)> on_done = {});

  // Hub REST, blocking for up to 10 s; never on the engine's loop.
  std::string http_base_url() const;
  std::string api_base_url() const;
  Json api_request(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt);
  Json remove_device(const std::string& device_id);
  Json update_device_name(const std::string& device_id, const std::string& new_name);

  // Power and session hooks, called on the power-event thread.
  void on_suspend();
  void on_resume();
  void on_session_end(const std::string& kind);  // "shutdown" or "logoff"

  // Hands a line to on_log, or prints it.
  void log(const std::string& text);
  static std::string _platform_name();

  // What the window reads; safe from any thread.
  bool connected() const;
  bool running() const;
  void set_running(bool running);
  bool auth_rejected() const;
  std::string state() const;
  std::optional<long long> latency_ms() const;
  std::optional<double> connected_since() const;
  long long actions_handled() const;
  Json last_telemetry() const;
  // The mirrors, replaced whole on every change: devices by id (an object
  // in the hub's order), activity newest first, the hub's own state.
  std::shared_ptr<const Json> devices() const;
  std::shared_ptr<const Json> activity() const;
  std::shared_ptr<const Json> server_info() const;
  std::string device_id() const;
  std::string device_name() const;
  std::string server_url() const;
  std::string token() const;
  void set_token(const std::string& token);
  // The executor that runs this engine's actions (its pop-ups are the
  // engine's notifier) and the telemetry collector of its heartbeats; null
  // when the engine was made without them.
  std::shared_ptr<LocalExecutor> executor() const;
  TelemetryCollector* collector() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace pelbo
