#include "app_window/server/server_history.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app_window/hub_json.h"
#include "app_window/toolkit.h"
#include "base/clock.h"
#include "base/exception_text.h"
#include "base/numfmt.h"
#include "tk/palette.h"

namespace pelbo {

namespace {

std::optional<double> time_of(const Json& point) {
  if (!point.is_object()) return std::nullopt;
  return num(member(point, "t"));
}

std::string strftime_local(double t, const char* format) {
  const auto tm = local_time(static_cast<std::time_t>(std::floor(t)));
  if (!tm) return {};
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &*tm);
  return std::string(buf, n);
}

}  // namespace

Json history_points(const Json& points) {
  std::vector<Json> kept;
  if (points.is_array()) {
    for (const Json& p : points) {
      if (time_of(p)) kept.push_back(p);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) { return *time_of(a) < *time_of(b); });
  Json out = Json::array();
  for (auto& p : kept) out.push_back(std::move(p));
  return out;
}

HistoryPairs history_values(const Json& points, const std::string& key) {
  HistoryPairs pairs;
  if (!points.is_array()) return pairs;
  for (const Json& p : points) {
    const auto t = time_of(p);
    if (!t) continue;
    std::optional<double> v = num(member(p, key));
    if (v) v = std::max(0.0, *v);
    pairs.emplace_back(*t, v);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const HistoryPair& a, const HistoryPair& b) { return a.first < b.first; });
  return pairs;
}

std::optional<HistoryStats> history_stats(const HistoryPairs& pairs) {
  std::optional<HistoryStats> s;
  double sum = 0;
  int n = 0;
  for (const auto& [t, v] : pairs) {
    if (!v) continue;
    if (!s) s = HistoryStats{*v, 0, *v};
    s->lo = std::min(s->lo, *v);
    s->hi = std::max(s->hi, *v);
    sum += *v;
    ++n;
  }
  if (s) s->mean = sum / n;
  return s;
}

double history_gap(std::vector<double> times) {
  std::vector<double> steps;
  for (size_t i = 1; i < times.size(); ++i) {
    const double d = times[i] - times[i - 1];
    if (d > 0) steps.push_back(d);
  }
  std::sort(steps.begin(), steps.end());
  const double typical = steps.empty() ? 60.0 : steps[steps.size() / 2];
  return std::max(180.0, 3 * typical);
}

std::vector<HistoryPairs> history_segments(const HistoryPairs& pairs, double gap) {
  std::vector<HistoryPairs> runs;
  HistoryPairs run;
  for (const HistoryPair& p : pairs) {
    if (!p.second) {
      if (!run.empty()) runs.push_back(std::move(run));
      run.clear();
      continue;
    }
    if (!run.empty() && p.first - run.back().first > gap) {
      runs.push_back(std::move(run));
      run.clear();
    }
    run.push_back(p);
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

double nice_ceiling(double value) {
  if (!(value > 0)) return 1;
  const double e = std::pow(10.0, std::floor(std::log10(value)));
  for (double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * e >= value) return m * e;
  }
  return 10 * e;
}

std::string history_stats_text(const HistoryPairs& pairs, const ValueFormat& fmt) {
  const auto s = history_stats(pairs);
  if (!s) return {};
  return "min " + fmt(s->lo) + "  ·  avg " + fmt(s->mean) + "  ·  max " + fmt(s->hi);
}

std::string fmt_pct(double v) { return fixed(v, 0) + "%"; }

// --- The chart ----------------------------------------------------------------------

double ChartGeometry::x(double t) const { return left + (t - t0) / span * width; }

double ChartGeometry::y(double v) const { return bottom() - std::clamp(v, 0.0, ymax) / ymax * height; }

HistoryChartModel::HistoryChartModel(std::vector<ChartSeries> s, ValueFormat f, double max)
    : series(std::move(s)), fmt(std::move(f)), y_max(max) {}

void HistoryChartModel::set_data(const Json& p, double h, const std::string& empty) {
  points = history_points(p);
  hours = h;
  empty_text = empty;
}

double HistoryChartModel::_ymax() const {
  if (y_max > 0) return y_max;
  double top = 0;
  for (const ChartSeries& s : series) {
    for (const auto& [t, v] : history_values(points, s.key)) {
      if (v) top = std::max(top, *v);
    }
  }
  return nice_ceiling(std::max(1.1 * top, 10.0));
}

std::string HistoryChartModel::_time_label(double t) const {
  if (hours > 48) return strftime_local(t, "%a %d %b");
  if (hours > 24) return strftime_local(t, "%a %H:%M");
  return strftime_local(t, "%H:%M");
}

std::optional<ChartGeometry> HistoryChartModel::plot(double w, double h, double scale) const {
  auto px = [scale](double v) { return std::round(v * scale); };
  ChartGeometry g;
  g.left = px(58);
  g.top = px(8);
  g.width = w - g.left - px(10);
  g.height = h - g.top - px(20);
  if (g.width < 30 || g.height < 20) return std::nullopt;
  g.ymax = _ymax();
  if (!points.empty()) {
    const double t1 = *time_of(points.back());
    g.t0 = std::min(*time_of(points.front()), t1 - hours * 3600);
    g.span = std::max(60.0, t1 - g.t0);
  }
  return g;
}

std::array<std::string, 3> HistoryChartModel::value_labels(const ChartGeometry& g) const {
  return {fmt(g.ymax), fmt(g.ymax / 2), fmt(0)};
}

std::vector<ChartLabel> HistoryChartModel::time_labels(const ChartGeometry& g, double scale) const {
  std::vector<ChartLabel> out;
  if (points.empty()) return out;
  const double y = g.bottom() + std::round(20 * scale) - std::round(8 * scale);
  const std::array<std::pair<double, const char*>, 4> at = {
      {{0.0, "w"}, {1.0 / 3, "center"}, {2.0 / 3, "center"}, {1.0, "e"}}};
  for (const auto& [f, anchor] : at) {
    out.push_back({g.left + g.width * f, y, _time_label(g.t0 + g.span * f), anchor});
  }
  return out;
}

std::optional<size_t> HistoryChartModel::nearest(const ChartGeometry& g, double x) const {
  if (points.empty() || x < g.left || x > g.left + g.width) return std::nullopt;
  const double t = g.t0 + (x - g.left) / g.width * g.span;
  std::vector<double> times;
  std::optional<size_t> best;
  double best_d = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double ti = *time_of(points[i]);
    times.push_back(ti);
    const double d = std::abs(ti - t);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  const double reach = std::max(history_gap(times), g.span / g.width * 6);
  if (best_d > reach) return std::nullopt;
  return best;
}

std::string HistoryChartModel::hover_text(size_t index) const {
  const Json& p = points.at(index);
  std::string out = strftime_local(*time_of(p), hours > 24 ? "%a %H:%M" : "%H:%M");
  for (const ChartSeries& s : series) {
    const auto v = num(member(p, s.key));
    out += "  ·  " + s.label + " " + (v ? fmt(*v) : std::string("—"));
  }
  return out;
}

// --- The tab's reads ----------------------------------------------------------------

HistoryModel::Request HistoryModel::begin(double mono) {
  busy = true;
  at = mono;
  ++seq;
  return {seq, hours,
          "/api/v1/server/history?hours=" + fixed(hours, 0) + "&points=" + std::to_string(SERVER_GRAPH_POINTS)};
}

bool HistoryModel::done(long long n, double for_hours, const std::optional<Json>& res, std::exception_ptr err,
                        double now) {
  if (n != seq) return false;
  busy = false;
  if (!err && res && res->is_object()) {
    points = history_points(member(*res, "points"));
    shown_hours = for_hours;
    ok_at = now;
    error.clear();
    return true;
  }
  if (!err) {
    error = "The hub sent an unexpected answer.";
    return true;
  }
  try {
    std::rethrow_exception(err);
  } catch (const HubError& e) {
    error = e.status == 404 ? HISTORY_404 : e.what();
  } catch (...) {
    error = "Couldn't read the history: " + exception_text();
  }
  return true;
}

std::optional<double> HistoryModel::range_hours(const std::string& label) {
  for (const GraphRange& r : SERVER_GRAPH_RANGES) {
    if (r.label == label) return r.hours;
  }
  return std::nullopt;
}

std::string HistoryModel::range_label() const {
  for (const GraphRange& r : SERVER_GRAPH_RANGES) {
    if (r.hours == hours) return std::string(r.label);
  }
  return "24 h";
}

std::string HistoryModel::empty_text() const {
  if (!points.empty()) return {};
  if (!error.empty()) return error;
  if (busy || !ok_at) return "Loading…";
  return "No history yet — the hub records a sample every minute.";
}

std::pair<std::string, std::string> HistoryModel::status(double now) const {
  if (busy) return {"Loading…", DIM};
  if (!error.empty()) return {ellipsize(error, 70), SOFT_RED};
  if (ok_at) return {"Updated " + fmt_ago(*ok_at, now) + " · re-read every minute", DIM};
  return {"", DIM};
}

std::string HistoryModel::now_text(const std::string& key, const std::string& prefix, const ValueFormat& fmt) const {
  const auto pairs = history_values(points, key);
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (it->second) return prefix + fmt(*it->second);
  }
  return prefix + "—";
}

std::string HistoryModel::stats_text(const std::string& key, const std::string& prefix, const ValueFormat& fmt) const {
  const std::string s = history_stats_text(history_values(points, key), fmt);
  return s.empty() ? s : prefix + s;
}

}  // namespace pelbo
