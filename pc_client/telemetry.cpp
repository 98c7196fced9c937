#include "telemetry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <set>

#include "base/clock.h"
#include "base/numfmt.h"
#include "base/process.h"
#include "base/text.h"
#include "base/thread.h"
#include "platform/audio.h"
#include "platform/media.h"
#include "platform/system_info.h"
#include "tools/audio_tools.h"
#include "tools/media_session.h"

namespace pelbo {
namespace {

constexpr double GIB = 1073741824.0;
constexpr double MIB = 1048576.0;
constexpr double LOOP_WAIT_SEC = 0.5;

// The slow readings in the order of a round, with their periods.
enum Slow { VOLUME, MEDIA, PROCESSES, LOCAL_IP, WIFI, BRIGHTNESS, SLOW_COUNT };
constexpr double PERIOD_SEC[SLOW_COUNT] = {2, 2, 4, 30, 60, 15};

const std::set<std::string>& hidden_names() {
  static const std::set<std::string> names = {"secure system", "memory compression", "system idle process",
                                              "idle", "system", "registry"};
  return names;
}

Json tenths(double x) { return round_half_even(x, 1); }
Json whole(double x) { return static_cast<long long>(std::nearbyint(x)); }

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json();
}

}  // namespace

Json process_row_json(const ProcessRow& row) {
  Json j{{"pid", row.pid}, {"name", row.name}, {"cpu", row.cpu}, {"mem_mb", row.mem_mb}};
  if (row.threads) j["threads"] = *row.threads;
  return j;
}

std::vector<ProcessRow> drop_hidden_processes(std::vector<ProcessRow> rows) {
  std::erase_if(rows, [](const ProcessRow& r) { return r.name.empty() || hidden_names().count(to_lower_ascii(r.name)); });
  return rows;
}

std::vector<ProcessRow> rank_processes(std::vector<ProcessRow> rows, int limit, std::string_view sort_by) {
  bool by_memory = sort_by == "memory";
  std::stable_sort(rows.begin(), rows.end(), [by_memory](const ProcessRow& a, const ProcessRow& b) {
    return by_memory ? std::tie(a.mem_mb, a.cpu) > std::tie(b.mem_mb, b.cpu)
                     : std::tie(a.cpu, a.mem_mb) > std::tie(b.cpu, b.mem_mb);
  });
  rows.resize(std::min(rows.size(), static_cast<size_t>(std::max(limit, 1))));
  return rows;
}

int tz_offset_minutes(double now) {
  std::time_t t = static_cast<std::time_t>(now);
  auto found = local_time(t);
  if (!found) return 0;
  const std::tm& local = *found;
  // The local calendar time read as if it were UTC, less the real UTC time.
  long long y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  long long as_utc = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<int>((as_utc - static_cast<long long>(t)) / 60);
}

TelemetryCollector::TelemetryCollector(TelemetryOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : system_clock()),
      sleeper_(options_.sleeper ? *options_.sleeper : real_sleeper()),
      cpu_count_(std::max(platform::logical_cpu_count(), 1)),
      sampler_(cpu_count_, options_.snapshot, clock_, sleeper_),
      due_(SLOW_COUNT, 0.0) {
  if (auto t = platform::cpu_times()) cpu_total_ = t->total, cpu_idle_ = t->idle;
}

TelemetryCollector::~TelemetryCollector() { stop(); }

void TelemetryCollector::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void TelemetryCollector::start() {
  std::call_once(started_, [this] { thread_ = spawn_thread("pelbo-telemetry", [this](std::stop_token st) { loop(st); }); });
}

void TelemetryCollector::loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    run_slow_round();
    if (!sleeper_.sleep_for(LOOP_WAIT_SEC, stop)) break;
  }
}

template <class Fn>
void TelemetryCollector::update_cache(Fn&& fn) {
  std::lock_guard lock(cache_mutex_);
  fn(cache_);
}

void TelemetryCollector::run_slow_round() {
  double now = clock_.monotonic();
  try {
    for (int i = 0; i < SLOW_COUNT; ++i) {
      if (now < due_[i]) continue;
      switch (i) {
        case VOLUME: {
          Json v = get_volume();
          update_cache([&](SlowCache& c) { c.volume = succeeded(v) ? v : Json::object(); });
          break;
        }
        case MEDIA: {
          Json m = or_null(media_session::snapshot(clock_));
          update_cache([&](SlowCache& c) { c.media = m; });
          break;
        }
        case PROCESSES: {
          auto rows = process_list();
          Json top = Json::array();
          if (!rows.empty())
            for (auto& r : rank_processes(rows, TOP_PROCESS_COUNT, "cpu")) top.push_back(process_row_json(r));
          update_cache([&](SlowCache& c) {
            c.rows = std::move(rows);
            c.top = std::move(top);
          });
          break;
        }
        case LOCAL_IP: {
          Json ip = or_null(platform::local_ipv4_toward(options_.probe_address, 80));
          update_cache([&](SlowCache& c) { c.ip_address = ip; });
          break;
        }
        case WIFI: {
          Json ssid = or_null(read_wifi_ssid());
          update_cache([&](SlowCache& c) { c.wifi_ssid = ssid; });
          break;
        }
        case BRIGHTNESS: {
          Json level = or_null(read_brightness());
          update_cache([&](SlowCache& c) { c.brightness = level; });
          break;
        }
      }
      due_[i] = now + PERIOD_SEC[i];
    }
  } catch (const std::exception&) {
    // A reading that raised despite catching its own failures ends the round.
  }
}

void TelemetryCollector::note_brightness(int level) {
  update_cache([&](SlowCache& c) { c.brightness = level; });
}

std::vector<ProcessRow> TelemetryCollector::process_list() {
  std::lock_guard lock(lock_);
  auto rows = sampler_.sample();
  return drop_hidden_processes(rows ? std::move(*rows) : fallback_process_list());
}

std::vector<ProcessRow> TelemetryCollector::fallback_process_list() {
  double now = clock_.monotonic();
  std::vector<ProcessRow> rows;
  std::map<uint64_t, Tracked> seen;
  for (auto& p : platform::walk_processes()) {
    if (!p.cpu_time) continue;  // ended or access denied
    double share = 0.0;
    auto it = tracked_.find(p.pid);
    if (it != tracked_.end() && it->second.create_time == p.create_time && now > it->second.at) {
      double used = double(*p.cpu_time) - double(it->second.cpu_time);
      share = std::max(0.0, used / ((now - it->second.at) * 1e7) * 100.0 / cpu_count_);
    }
    seen[p.pid] = {p.create_time, *p.cpu_time, now};
    rows.push_back({p.pid, p.name, round_half_even(share, 1),
                    p.resident ? round_half_even(double(*p.resident) / MIB, 1) : 0.0, std::nullopt});
  }
  tracked_ = std::move(seen);  // ids that are gone are forgotten
  return rows;
}

Json TelemetryCollector::top_processes(int limit, std::string_view sort_by, bool fresh) {
  std::optional<std::vector<ProcessRow>> rows;
  if (!fresh) {
    std::lock_guard lock(cache_mutex_);
    rows = cache_.rows;
  }
  if (!rows) rows = process_list();
  Json out = Json::array();
  if (rows->empty()) return out;
  for (auto& r : rank_processes(std::move(*rows), limit, sort_by)) out.push_back(process_row_json(r));
  return out;
}

Json TelemetryCollector::cpu_share() {
  std::lock_guard lock(lock_);
  auto t = platform::cpu_times();
  if (!t || !cpu_total_) {
    if (t) cpu_total_ = t->total, cpu_idle_ = t->idle;
    return last_cpu_;
  }
  double total = t->total - *cpu_total_, idle = t->idle - *cpu_idle_;
  if (total <= 0) return last_cpu_;
  cpu_total_ = t->total;
  cpu_idle_ = t->idle;
  last_cpu_ = round_half_even(std::clamp((total - idle) / total * 100.0, 0.0, 100.0), 1);
  return last_cpu_;
}

void TelemetryCollector::add_network(Json& record) {
  std::lock_guard lock(lock_);
  record["net_up_kbps"] = nullptr;
  record["net_down_kbps"] = nullptr;
  auto c = options_.net_counters();
  if (!c) return;
  double now = clock_.monotonic();
  if (net_time_ && now > *net_time_) {
    double dt = now - *net_time_;
    auto rate = [dt](uint64_t now_bytes, uint64_t before) {
      double grown = now_bytes > before ? double(now_bytes - before) : 0.0;
      return tenths(grown / dt / 1024.0);
    };
    record["net_up_kbps"] = rate(c->sent, net_sent_);
    record["net_down_kbps"] = rate(c->received, net_received_);
  }
  net_time_ = now;
  net_sent_ = c->sent;
  net_received_ = c->received;
}

Json TelemetryCollector::collect() {
  if (options_.background) start();
  Json r = Json::object();

  auto bat = platform::battery();
  r["battery_pct"] = bat ? whole(bat->percent) : Json();
  r["is_charging"] = bat ? Json(bat->plugged) : Json();
  r["battery_secs_left"] = bat && bat->secs_left && *bat->secs_left >= 0 ? Json(*bat->secs_left) : Json();

  r["cpu_pct"] = cpu_share();
  auto mhz = platform::cpu_freq_mhz();
  r["cpu_freq_mhz"] = mhz ? whole(*mhz) : Json();

  if (auto mem = platform::memory_info()) {
    double used = double(mem->total - std::min(mem->available, mem->total));
    r["ram_pct"] = whole(used / double(mem->total) * 100.0);
    r["ram_used_gb"] = tenths(used / GIB);
    r["ram_total_gb"] = tenths(double(mem->total) / GIB);
  } else {
    r["ram_pct"] = nullptr;
  }

  if (auto disk = platform::disk_usage(platform::system_drive_root())) {
    r["disk_free_gb"] = tenths(double(disk->free) / GIB);
    r["disk_total_gb"] = tenths(double(disk->total) / GIB);
    double whole_space = double(disk->used + disk->free);
    r["disk_pct"] = whole_space > 0 ? whole(double(disk->used) / whole_space * 100.0) : Json(0);
  } else {
    r["disk_free_gb"] = nullptr;
  }

  add_network(r);

  auto fg = platform::foreground_window();
  std::string title = fg ? trim(fg->title) : "";
  r["active_window"] = title.empty() ? "Desktop" : title;
  r["active_process"] = fg ? or_null(fg->process) : Json();
  auto idle = platform::idle_seconds();
  r["idle_sec"] = idle ? tenths(*idle) : Json();

  auto boot = platform::boot_time();
  double wall = system_clock().wall();  // boot time and zone are the real machine's
  {
    // Read in place: a copy of the cache would copy every process row, and
    // here they are only counted.
    std::lock_guard lock(cache_mutex_);
    r["volume_level"] = member(cache_.volume, "level");
    r["is_muted"] = member(cache_.volume, "muted");
    r["media"] = cache_.media;
    r["ip_address"] = cache_.ip_address;
    r["wifi_ssid"] = cache_.wifi_ssid;
    r["brightness"] = cache_.brightness;
    r["uptime_hours"] = boot ? tenths((wall - *boot) / 3600.0) : Json();
    r["process_count"] = cache_.rows ? Json(cache_.rows->size()) : Json();
    r["top_processes"] = cache_.top;
  }
  r["tz_offset_min"] = tz_offset_minutes(wall);
  return r;
}

TelemetryCollector& get_collector() {
  static TelemetryCollector* collector = [] {
    // The thread runs until the program ends; at exit it is stopped before
    // the process-wide objects it uses go, so those are made first.
    process_runner();
    hidden_names();
    platform::audio_backend();
    platform::media_backend();
    auto* c = new TelemetryCollector();
    std::atexit([] { get_collector().stop(); });
    return c;
  }();
  return *collector;
}

Json collect_pc_telemetry() {
  Json r = get_collector().collect();
  r["last_ping_ms"] = nullptr;
  return r;
}

Json collect_static_specs(bool include_slow) { return get_collector().static_specs(include_slow); }

}  // namespace pelbo
