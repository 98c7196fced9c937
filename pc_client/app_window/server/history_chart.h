// A line chart of server history on a Tk canvas: the grid, fills and lines
// are drawn by Cairo at three times the size into one picture and reduced,
// so the lines come out smooth; the axis and time labels are canvas text,
// and the read-out under the pointer is a set of canvas items of its own,
// removed and drawn alone on each pointer move.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_window/server/server_history.h"
#include "tk/palette.h"

namespace pelbo {

class PelboDesktopApp;

class HistoryChart {
 public:
  static constexpr int SS = 3;

  HistoryChart(PelboDesktopApp& app, const std::string& master, std::vector<ChartSeries> series, ValueFormat fmt,
               double y_max = 100.0, double height = 120, const std::string& bg = CARD);
  ~HistoryChart();
  HistoryChart(const HistoryChart&) = delete;
  HistoryChart& operator=(const HistoryChart&) = delete;

  std::string path;
  HistoryChartModel model;
  std::string bg;
  // The read-out shown now; empty when none.
  std::string hover_text;
  // The drawn geometry; none when nothing was drawn.
  std::optional<ChartGeometry> geometry;

  void set_data(const Json& points, double hours, const std::string& empty_text = "");
  void render();
  void _draw_hover(double x);
  void _hide_hover();

 private:
  PelboDesktopApp& app_;
  std::string photo_;
  int photo_w_ = 0, photo_h_ = 0;
  std::optional<double> pointer_x_;
};

}  // namespace pelbo
