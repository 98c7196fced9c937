// The History tab without the toolkit: the resource series the hub keeps
// (one sample a minute, at most 240 points for a range), where their lines
// break, the y scale, the plot's geometry and labels, the read-out under
// the pointer, and the tab's read state with every text it shows.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_window/server/server_format.h"
#include "base/json.h"

namespace pelbo {

struct GraphRange {
  std::string_view label;
  double hours;
};
// The range bar's segments, in bar order.
inline constexpr std::array<GraphRange, 4> SERVER_GRAPH_RANGES = {
    {{"1 h", 1}, {"6 h", 6}, {"24 h", 24}, {"7 d", 168}}};
inline constexpr int SERVER_GRAPH_POINTS = 240;
inline constexpr const char* HISTORY_404 = "This hub keeps no resource history yet — update the hub.";

// One (time, value) pair of a series; no value is a gap.
using HistoryPair = std::pair<double, std::optional<double>>;
using HistoryPairs = std::vector<HistoryPair>;
using ValueFormat = std::function<std::string(double)>;

// One pair for each object with a numeric `t`: the number at `key` made at
// least 0, or none when it is missing or no number; in time order (equal
// times keep their order).
HistoryPairs history_values(const Json& points, const std::string& key);
struct HistoryStats {
  double lo, mean, hi;
};
std::optional<HistoryStats> history_stats(const HistoryPairs& pairs);
// The longest step that still joins two samples: three times the typical
// step (the upper median of the steps, 60 s without any), at least 180 s.
double history_gap(std::vector<double> times);
// The unbroken runs: a pair without a value ends a run, and a step longer
// than `gap` starts a new one. No run is empty.
std::vector<HistoryPairs> history_segments(const HistoryPairs& pairs, double gap);
// The first of 1, 2, 2.5, 5 and 10 times the power of ten below `value`
// that reaches it; 1 for 0 or less.
double nice_ceiling(double value);
// "min {lo}  ·  avg {mean}  ·  max {hi}", empty without values.
std::string history_stats_text(const HistoryPairs& pairs, const ValueFormat& fmt);
// A percentage with no decimals.
std::string fmt_pct(double v);
// The objects of `points` that have a numeric `t`, in time order.
Json history_points(const Json& points);

struct ChartSeries {
  std::string key, label, color;
};

// Where a drawn chart's plot lies (pixels) and what it covers.
struct ChartGeometry {
  double left = 0, top = 0, width = 0, height = 0;
  double t0 = 0, span = 60, ymax = 1;
  double x(double t) const;
  // The value's height, the value held to 0..ymax.
  double y(double v) const;
  double bottom() const { return top + height; }
};

struct ChartLabel {
  double x, y;
  std::string text, anchor;
};

// What a chart draws and how, apart from the widget.
class HistoryChartModel {
 public:
  HistoryChartModel(std::vector<ChartSeries> series, ValueFormat fmt, double y_max = 100.0);

  std::vector<ChartSeries> series;
  ValueFormat fmt;
  double y_max;          // 0: automatic
  double hours = 24.0;   // the range the points belong to
  Json points = Json::array();
  std::string empty_text = "Loading…";

  void set_data(const Json& points, double hours, const std::string& empty_text = "");
  double _ymax() const;
  // The clock, weekday and clock, or date, by the range.
  std::string _time_label(double t) const;

  // The plot for a canvas of w x h pixels at `scale`; none when it is too
  // small to draw. The time window is set only when there are points.
  std::optional<ChartGeometry> plot(double w, double h, double scale) const;
  bool has_points() const { return !points.empty(); }
  // The axis values (top, middle, bottom) and the four time labels.
  std::array<std::string, 3> value_labels(const ChartGeometry& g) const;
  std::vector<ChartLabel> time_labels(const ChartGeometry& g, double scale) const;

  // The sample the read-out shows for a pointer at x: none outside the plot
  // or farther than the join gap (or six pixels' worth of time) from any.
  std::optional<size_t> nearest(const ChartGeometry& g, double x) const;
  // The read-out's text for a sample: its time, then "{label} {value}" per
  // series ("—" without one), joined by "  ·  ".
  std::string hover_text(size_t index) const;
};

// The History tab's reads and texts.
class HistoryModel {
 public:
  double hours = 24;          // the chosen range
  Json points = Json::array();  // the last good points
  bool busy = false;
  long long seq = 0;
  double at = FAR_PAST;          // monotonic time of the last request
  std::optional<double> ok_at;   // wall-clock time of the last good answer
  std::string error;
  double shown_hours = 24;       // the range of the points held

  struct Request {
    long long seq;
    double hours;
    std::string path;
  };
  // Starts a read at monotonic time `mono`.
  Request begin(double mono);
  // An answer; false when it is not the newest and was dropped.
  bool done(long long n, double for_hours, const std::optional<Json>& res, std::exception_ptr err, double now);
  // The hours of a range label; none for an unknown label.
  static std::optional<double> range_hours(const std::string& label);
  std::string range_label() const;

  std::string empty_text() const;
  // The status line's text and colour at wall-clock `now`.
  std::pair<std::string, std::string> status(double now) const;
  // The newest value of the series through fmt, with the prefix, or "—".
  std::string now_text(const std::string& key, const std::string& prefix, const ValueFormat& fmt) const;
  std::string stats_text(const std::string& key, const std::string& prefix, const ValueFormat& fmt) const;
};

}  // namespace pelbo
