// The telemetry collector: the PC's live readings for every heartbeat, with
// the slow ones (volume, media, processes, local address, Wi-Fi, brightness)
// refreshed by the background thread "pelbo-telemetry" and served from its
// cache; the PC's fixed facts; and the built-in panel's brightness.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "platform/system_info.h"
#include "tools/proc_snapshot.h"

namespace pelbo {

inline constexpr int TOP_PROCESS_COUNT = 8;

// The bytes sent and received by all network adapters so far; none when
// they cannot be read.
using NetCountersSource = std::function<std::optional<platform::NetCounters>()>;

struct TelemetryOptions {
  Clock* clock = nullptr;      // the system clock when null
  Sleeper* sleeper = nullptr;  // the real sleeper when null
  SnapshotSource snapshot = platform::raw_snapshot;
  NetCountersSource net_counters = platform::net_counters;
  // The address the local-address lookup "connects" to (nothing is sent).
  std::string probe_address = "8.8.8.8";
  // Whether collect() starts the background thread (tests drive the rounds).
  bool background = true;
};

class TelemetryCollector {
 public:
  explicit TelemetryCollector(TelemetryOptions options = {});
  ~TelemetryCollector();  // stops the background thread and waits for it
  TelemetryCollector(const TelemetryCollector&) = delete;
  TelemetryCollector& operator=(const TelemetryCollector&) = delete;

  // One `TelemetryRecord` without `last_ping_ms`; starts the background
  // thread first when it has not run yet. Takes milliseconds.
  Json collect();

  // Starts "pelbo-telemetry" once.
  void start();

  // Ends the background thread and waits for its round to finish.
  void stop();

  // The busiest processes as `ProcessRow`s, by "cpu" or "memory"; with
  // `fresh`, or before the first background list, it samples now.
  Json top_processes(int limit = TOP_PROCESS_COUNT, std::string_view sort_by = "cpu", bool fresh = true);

  // Puts a brightness level just set into the cache at once.
  void note_brightness(int level);

  // The `StaticSpecs`, as a copy. The full reading (with `include_slow`)
  // adds the display adapters and is cached; once cached, every call gives it.
  Json static_specs(bool include_slow = true);

  // One round of the background thread: reads every slow reading that is
  // due at the clock's current time into the cache.
  void run_slow_round();

 private:
  struct SlowCache {
    Json volume = Json::object();
    Json media;  // null
    std::optional<std::vector<ProcessRow>> rows;
    Json top = Json::array();
    Json ip_address;
    Json wifi_ssid;
    Json brightness;
  };

  std::vector<ProcessRow> process_list();
  std::vector<ProcessRow> fallback_process_list();
  Json cpu_share();
  void add_network(Json& record);
  template <class Fn>
  void update_cache(Fn&& fn);
  void loop(std::stop_token stop);

  TelemetryOptions options_;
  Clock& clock_;
  Sleeper& sleeper_;
  const int cpu_count_;

  // The CPU and network baselines, the sampler and the fallback's tracking.
  std::recursive_mutex lock_;
  ProcessSampler sampler_;
  struct Tracked {
    std::optional<uint64_t> create_time;
    uint64_t cpu_time = 0;
    double at = 0;
  };
  std::map<uint64_t, Tracked> tracked_;
  std::optional<double> cpu_total_, cpu_idle_;
  Json last_cpu_;
  std::optional<double> net_time_;
  uint64_t net_sent_ = 0, net_received_ = 0;

  std::mutex cache_mutex_;
  SlowCache cache_;
  std::vector<double> due_;

  std::mutex specs_mutex_;
  std::optional<Json> full_specs_;

  std::once_flag started_;
  std::jthread thread_;  // last: stopped before the members it uses go
};

// The process-wide collector, made on first use; it lives until the end.
TelemetryCollector& get_collector();

// collect() of the process-wide collector with `last_ping_ms` null.
Json collect_pc_telemetry();

// The process-wide collector's static specs.
Json collect_static_specs(bool include_slow = true);

// The ranking of the top lists: highest first by (cpu, mem_mb), or by
// (mem_mb, cpu) for "memory"; ties keep their order; at least one row.
std::vector<ProcessRow> rank_processes(std::vector<ProcessRow> rows, int limit, std::string_view sort_by);

// Leaves out the rows without a name and the system's pseudo-processes.
std::vector<ProcessRow> drop_hidden_processes(std::vector<ProcessRow> rows);

Json process_row_json(const ProcessRow& row);

// The SSID in the output of "netsh wlan show interfaces", in any language.
std::optional<std::string> parse_wifi_ssid(std::string_view netsh_output);

// The Wi-Fi name through netsh; none without Wi-Fi or when it fails.
std::optional<std::string> read_wifi_ssid();

// The built-in panel's brightness in percent; none on desktop monitors.
std::optional<int> read_brightness();

// Sets the built-in panel's brightness; true when at least one panel took it.
bool set_brightness(int level);

// The display adapters' names (a PowerShell run of up to 8 s).
std::vector<std::string> read_gpu_names();

// The local time zone's offset from UTC in minutes, at Unix time `now`.
int tz_offset_minutes(double now);

}  // namespace pelbo
