// The line chart: one or more series over the last HISTORY_POINTS
// telemetry records, each a line with a fill that fades toward the base,
// over a grid. The model keeps the points and draws the plot into a picture
// with no toolkit calls; the view is a canvas with the plot's photo and,
// with axes, the value and time labels.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/pages/raster.h"
#include "base/json.h"
#include "imaging/rgba_image.h"
#include "tk/palette.h"

namespace pelbo {

class PelboDesktopApp;

inline constexpr int HISTORY_POINTS = 60;

struct ChartOptions {
  std::vector<std::pair<std::string, std::string>> series;  // (key, colour), first on top
  double height = 150;
  double y_max = 100.0;  // 0: the automatic scale
  bool axes = true;
  std::function<std::string(double)> y_fmt;  // none: no decimals and "%"
  double floor = 8.0;
  double fill_alpha = 0.3;
  std::string bg = CARD;
};

// The left time label of a full chart at one point per heartbeat.
std::string chart_span_label(double heartbeat_sec);

using Series = std::deque<std::optional<double>>;

// The runs of a series' points between gaps, placed on a plot of W x H
// pixels: the newest point at x = usable width, one step between points.
std::vector<Points> chart_runs(const Series& points, double usable, double step, double H, double inset,
                               double ymax);

// One drawn plot and where its labels go, in canvas pixels.
struct ChartFrame {
  const RgbaImage& image;  // the plot, reduced (the model's, until its next render)
  PixelRect changed;       // the part of the plot that differs from the last frame
  int left = 0, top = 0;
  std::array<std::string, 3> values;  // top, middle, bottom
  std::array<double, 3> value_y{};
  double value_x = 0;
  double time_y = 0, time_left_x = 0, time_right_x = 0;
};

class LineChartModel {
 public:
  static constexpr int SS = 2;

  LineChartModel(ChartOptions options, double scale = 1.0);
  ~LineChartModel();

  // One point on every series: each key's reading as a number, a gap where
  // it is missing or no number. The oldest falls off beyond HISTORY_POINTS.
  void push(const Json& values);
  // The last HISTORY_POINTS of `values`, for a series of the chart, when
  // they outnumber the points it holds.
  void seed(const std::string& key, const Json& values);
  double _scale_max() const;
  // The plot for a canvas of width x height pixels; none while the plot
  // would be narrower than 24 or lower than 16 px. The plot is drawn again
  // only when its points or its size changed since the last frame; else the
  // frame is the last one with nothing changed.
  std::optional<ChartFrame> render(int width, int height);

  const Series& points(const std::string& key) const;
  const ChartOptions& options() const { return options_; }
  // The plots drawn so far.
  int frames() const { return frames_; }

 private:
  int px(double v) const;

  ChartOptions options_;
  double scale_;
  std::map<std::string, Series> points_;
  bool dirty_ = true;  // points came since the last drawing
  std::unique_ptr<FadeMask> mask_;
  // The background with its grid, made once per size, and the plot drawn
  // over a copy of it.
  std::unique_ptr<Raster> base_, plot_;
  int drawn_top_ = 0;  // the plot's rows above this one are the background's
  ReducedPicture picture_{SS};
  int frames_ = 0;
};

class LineChart {
 public:
  // The model is kept by the owner (the page's model), so that points
  // arrive while the chart is not drawn.
  LineChart(PelboDesktopApp& app, const std::string& parent, LineChartModel& model);
  LineChart(const LineChart&) = delete;
  LineChart& operator=(const LineChart&) = delete;

  std::string path;
  LineChartModel& model;

  void push(const Json& values) { model.push(values); }
  void seed(const std::string& key, const Json& values) { model.seed(key, values); }
  // Draws now (also on every resize of the canvas) when the chart is on the
  // screen; else it draws once it is shown again.
  void render();
  void show(bool shown);

 private:
  PelboDesktopApp& app_;
  std::string photo_, image_;
  int photo_w_ = 0, photo_h_ = 0;
  bool on_screen_ = true, pending_ = false;
  std::array<std::string, 3> value_labels_;
  std::string time_left_, time_right_;
  // What the items show now, so that only changes are written.
  std::vector<std::string> placed_;
};

}  // namespace pelbo
