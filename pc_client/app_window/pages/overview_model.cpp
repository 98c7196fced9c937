#include "app_window/pages/overview_model.h"

#include <algorithm>
#include <cmath>

#include "app_window/toolkit.h"
#include "base/numfmt.h"

namespace pelbo {
namespace {

const char* const DASH = "\u2014";

std::optional<double> field(const Json& record, const char* key) {
  const Json& v = member(record, key);
  if (v.is_boolean()) return std::nullopt;
  return _num(v);
}

std::string str(const Json& record, const char* key) {
  const Json& v = member(record, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (auto n = _num(v)) return *n != 0;
  return false;
}

}  // namespace

std::string pct_text(std::optional<double> value) { return value ? fixed(*value, 0) + "%" : DASH; }

GaugeReading cpu_gauge(const Json& r) {
  const auto cpu = field(r, "cpu_pct");
  GaugeReading g{cpu, _level_color(cpu, CYAN, 70, 90), pct_text(cpu), "", ""};
  if (auto f = field(r, "cpu_freq_mhz"); f && *f != 0) g.sub = fixed(*f / 1000, 2) + " GHz";
  const Json& top = member(r, "top_processes");
  if (top.is_array() && !top.empty()) {
    const std::string name = str(top[0], "name");
    if (!name.empty()) {
      g.foot = ellipsize(name, 16);
      if (auto c = field(top[0], "cpu")) g.foot += " \u00b7 " + fixed(*c, 0) + "%";
    }
  }
  return g;
}

GaugeReading memory_gauge(const Json& r) {
  const auto ram = field(r, "ram_pct");
  GaugeReading g{ram, _level_color(ram, PURPLE, 80, 92), pct_text(ram), "", ""};
  const auto used = field(r, "ram_used_gb"), total = field(r, "ram_total_gb");
  if (used) g.sub = fixed(*used, 1) + " GB";
  if (used && total && *total != 0)
    g.foot = fixed(*total - *used, 1) + " GB free of " + fixed(*total, 0) + " GB";
  return g;
}

GaugeReading disk_gauge(const Json& r) {
  const auto disk = field(r, "disk_pct");
  GaugeReading g{disk, _level_color(disk, SKY, 85, 95), pct_text(disk), "", ""};
  if (auto free = field(r, "disk_free_gb")) g.sub = fixed(*free, 0) + " GB free";
  if (auto total = field(r, "disk_total_gb"); total && *total != 0) g.foot = "System drive \u00b7 " + fixed(*total, 0) + " GB";
  return g;
}

GaugeReading battery_gauge(const Json& r) {
  const auto pct = field(r, "battery_pct");
  if (!pct) return {std::nullopt, GREEN, "AC", "No battery", "Desktop power"};
  const bool plugged = truthy(member(r, "is_charging"));
  GaugeReading g{pct, plugged || *pct >= 30 ? GREEN : *pct >= 15 ? AMBER : RED, pct_text(pct), "", ""};
  if (plugged) {
    g.sub = "Charging";
    g.foot = *pct >= 99 ? "Fully charged" : "Plugged in";
  } else {
    g.sub = "On battery";
    const auto left = field(r, "battery_secs_left");
    g.foot = left && *left != 0 ? fmt_duration(*left) + " left" : "Estimating\u2026";
  }
  return g;
}

std::map<std::string, std::string> overview_facts(const Json& r, const EngineFacts& engine, double now) {
  std::map<std::string, std::string> f;
  const auto uptime = field(r, "uptime_hours");
  f["uptime"] = uptime ? fmt_duration(*uptime * 3600) : DASH;
  const auto idle = field(r, "idle_sec");
  f["idle"] = !idle ? DASH : *idle < 5 ? "Active now" : fmt_duration(*idle);
  const std::string ip = str(r, "ip_address"), ssid = str(r, "wifi_ssid");
  f["ip"] = ip.empty() ? DASH : ip;
  f["wifi"] = ssid.empty() ? "Not on Wi-Fi" : ellipsize(ssid, 22);
  const auto procs = field(r, "process_count");
  f["processes"] = procs && *procs != 0 ? fixed(*procs, 0) : DASH;
  f["latency"] = engine.latency_ms ? std::to_string(*engine.latency_ms) + " ms" : DASH;
  f["actions"] = std::to_string(engine.actions_handled);
  f["connected"] =
      engine.connected && engine.connected_since ? fmt_duration(now - *engine.connected_since) : "Offline";
  return f;
}

std::string network_foot(const Json& r) {
  const std::string ssid = str(r, "wifi_ssid"), ip = str(r, "ip_address");
  std::string out = ssid.empty() ? "Wired / no Wi-Fi" : "Wi-Fi " + ssid;
  if (!ip.empty()) out += " \u00b7 " + ip;
  return out;
}

std::optional<std::map<std::string, Json>> history_seeds(const Json& history, std::optional<double> server_time,
                                                         double heartbeat_sec) {
  if (!history.is_object()) return std::nullopt;
  const Json& t_list = member(history, "t");
  if (!t_list.is_array() || t_list.empty()) return std::nullopt;
  std::vector<std::optional<double>> t;
  for (const auto& v : t_list) t.push_back(v.is_boolean() ? std::nullopt : _num(v));
  if (!t.back()) return std::nullopt;
  double now = server_time.value_or(0);
  if (now == 0) now = *t.back();
  if (now - *t.back() > 3 * heartbeat_sec + 5) return std::nullopt;  // the hub's copy is stale
  const double cutoff = now - HISTORY_POINTS * heartbeat_sec;
  size_t start = t.size();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] && *t[i] >= cutoff) {
      start = i;
      break;
    }
  std::map<std::string, Json> seeds;
  for (const char* key : {"cpu", "ram", "net_down", "net_up"}) {
    const Json& list = member(history, key);
    if (!list.is_array()) continue;
    // One point per sample time; an entry that is missing or not a number
    // is a gap.
    Json points = Json::array();
    std::optional<double> before;
    for (size_t i = start; i < t.size(); ++i) {
      std::optional<double> v;
      if (i < list.size() && !list[i].is_boolean()) v = _num(list[i]);
      if (std::string(key) == "cpu" && v && *v == 0) v = before;
      before = v;
      points.push_back(v ? Json(*v) : Json(nullptr));
    }
    seeds[key] = std::move(points);
  }
  return seeds;
}

OverviewModel::OverviewModel(PageEnv env, Sink sink, ControlsModel::Sink controls_sink, double heartbeat_sec,
                             double scale)
    : env_(env),
      performance({{{"cpu", CYAN}, {"ram", PURPLE}}, 150, 100.0, true, nullptr, 8.0, 0.3, CARD}, scale),
      network({{{"down", CYAN}, {"up", PURPLE}}, 70, 0.0, false, nullptr, 8.0, 0.26, CARD}, scale),
      controls(env, texts_, [this](const std::string& k, const std::string& t) { if (sink_.label) sink_.label(k, t); },
               std::move(controls_sink)),
      sink_(std::move(sink)),
      heartbeat_sec_(heartbeat_sec) {}

void OverviewModel::put(const std::string& key, const std::string& text) {
  if (texts_.put(key, text) && sink_.label) sink_.label(key, text);
}

void OverviewModel::update_telemetry(const Json& given) {
  const Json& cpu = member(given, "cpu_pct");
  if (cpu.is_number() && cpu.get<double>() == 0) {
    // No fresh CPU reading: the last one stands, in a copy (the engine
    // sends the same record to the hub).
    Json copy = given;
    copy["cpu_pct"] = has_record() ? member(record_, "cpu_pct") : Json(nullptr);
    record_ = std::move(copy);
  } else {
    record_ = given.is_object() ? given : Json::object();
  }
  performance.push(Json{{"cpu", member(record_, "cpu_pct")}, {"ram", member(record_, "ram_pct")}});
  network.push(Json{{"down", member(record_, "net_down_kbps")}, {"up", member(record_, "net_up_kbps")}});
}

void OverviewModel::seed_history(const Json& history, std::optional<double> server_time) {
  auto seeds = history_seeds(history, server_time, heartbeat_sec_);
  if (!seeds) return;
  for (const auto& [key, points] : *seeds) {
    if (key == "cpu" || key == "ram")
      performance.seed(key, points);
    else
      network.seed(key == "net_down" ? "down" : "up", points);
  }
}

void OverviewModel::refresh(bool animate, const EngineFacts& engine, const std::string& local_time) {
  if (!has_record()) return;
  const Json& r = record_;
  if (sink_.gauge) {
    sink_.gauge("cpu", cpu_gauge(r), animate);
    sink_.gauge("memory", memory_gauge(r), animate);
    sink_.gauge("disk", disk_gauge(r), animate);
    sink_.gauge("battery", battery_gauge(r), animate);
  }
  const auto cpu = field(r, "cpu_pct"), ram = field(r, "ram_pct");
  put("legend_cpu", cpu ? "CPU " + pct_text(cpu) : "CPU \u2014");
  put("legend_ram", ram ? "RAM " + pct_text(ram) : "RAM \u2014");
  if (sink_.chart) sink_.chart("performance");
  put("down", fmt_rate(member(r, "net_down_kbps")));
  put("up", fmt_rate(member(r, "net_up_kbps")));
  if (sink_.chart) sink_.chart("network");
  put("net_foot", network_foot(r));
  for (const auto& [key, text] : overview_facts(r, engine, env_.clock.wall())) put("fact_" + key, text);
  refit_title();
  put("window_process", str(r, "active_process"));
  put("updated", "Updated " + local_time);
  controls._sync_volume(member(r, "volume_level"), member(r, "is_muted"));
  controls._sync_brightness(member(r, "brightness"));
}

void OverviewModel::refit_title() {
  if (!has_record()) return;
  const std::string title = str(record_, "active_window");
  const std::string shown = title.empty() ? "Desktop" : title;
  put("window_title", sink_.fit_title ? sink_.fit_title(shown) : shown);
}

bool OverviewModel::title_width(int block_width, double scale) {
  const int width = std::max(static_cast<int>(std::nearbyint(80 * scale)),
                             block_width - static_cast<int>(std::nearbyint(36 * scale)));
  if (std::abs(width - title_px_) <= 2) return false;
  title_px_ = width;
  texts_.drop("window_title");
  return has_record();
}

}  // namespace pelbo
