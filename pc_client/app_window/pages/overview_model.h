// The Overview page's model: the current telemetry record, the two charts'
// points, the history seed from the hub and every text the page shows,
// written through the page's text cache so a label changes only when its
// text does. No toolkit calls; the view draws what it is handed.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app_window/pages/line_chart.h"
#include "app_window/pages/overview_controls.h"
#include "app_window/pages/page_model.h"
#include "base/json.h"

namespace pelbo {

// What one gauge shows.
struct GaugeReading {
  std::optional<double> pct;
  std::string color, value, sub, foot;
  bool operator==(const GaugeReading&) const = default;
};

// What the page reads of the engine.
struct EngineFacts {
  std::optional<long long> latency_ms;
  long long actions_handled = 0;
  bool connected = false;
  std::optional<double> connected_since;
};

// The value with no decimals and "%", or "—".
std::string pct_text(std::optional<double> value);

GaugeReading cpu_gauge(const Json& record);
GaugeReading memory_gauge(const Json& record);
GaugeReading disk_gauge(const Json& record);
GaugeReading battery_gauge(const Json& record);

// The eight facts by key: uptime, idle, ip, wifi, processes, latency,
// actions and connected.
std::map<std::string, std::string> overview_facts(const Json& record, const EngineFacts& engine, double now);
// The network card's foot line.
std::string network_foot(const Json& record);

// The chart seeds from the hub's copy of this PC's samples, by series key:
// none when the copy is missing, malformed or stale on the hub's clock.
std::optional<std::map<std::string, Json>> history_seeds(const Json& history, std::optional<double> server_time,
                                                         double heartbeat_sec);

class OverviewModel {
  // First: the controls write through the text cache.
  PageEnv env_;
  TextCache texts_;

 public:
  // `label(key, text)` writes one label; `gauge(name, reading, animate)`
  // sets one gauge ("cpu", "memory", "disk", "battery"); `chart(name)`
  // draws "performance" or "network"; `fit_title(text)` gives the title
  // as it fits the stored width.
  struct Sink {
    std::function<void(const std::string& key, const std::string& text)> label;
    std::function<void(const std::string& name, const GaugeReading& reading, bool animate)> gauge;
    std::function<void(const std::string& chart)> chart;
    std::function<std::string(const std::string& title)> fit_title;
  };

  OverviewModel(PageEnv env, Sink sink, ControlsModel::Sink controls, double heartbeat_sec, double scale = 1.0);

  // Takes one record; gives whether the page should redraw (it always
  // keeps the record and the chart points).
  void update_telemetry(const Json& record);
  void seed_history(const Json& history, std::optional<double> server_time);
  // Redraws everything from the current record; nothing before one came.
  void refresh(bool animate, const EngineFacts& engine, const std::string& local_time);
  // A new width for the active window's title; true when the title must be
  // fitted again.
  bool title_width(int block_width, double scale = 1.0);
  // Fits the active window's title again (after a new width).
  void refit_title();

  const Json& record() const { return record_; }
  bool has_record() const { return !record_.is_null(); }
  int title_px() const { return title_px_; }
  TextCache& texts() { return texts_; }

  LineChartModel performance, network;
  ControlsModel controls;

 private:
  void put(const std::string& key, const std::string& text);

  Sink sink_;
  double heartbeat_sec_;
  Json record_;  // null until the first record
  int title_px_ = 360;
};

}  // namespace pelbo
