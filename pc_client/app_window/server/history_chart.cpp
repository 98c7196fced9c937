#include "app_window/server/history_chart.h"

#include <algorithm>
#include <cmath>

#include "app_window/app.h"
#include "app_window/pages/raster.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

namespace {
constexpr const char* HOVER = "hover";
constexpr const char* LABEL = "label";
}  // namespace

HistoryChart::HistoryChart(PelboDesktopApp& app, const std::string& master, std::vector<ChartSeries> series,
                           ValueFormat fmt, double y_max, double height, const std::string& bg_)
    : path(app.kit->style.child(master, "chart")), model(std::move(series), std::move(fmt), y_max), bg(bg_),
      app_(app) {
  tk::Interp& tk = app.tk;
  tk.call({"canvas", path, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0, "-takefocus", 0,
           "-height", app.px(height), "-width", app.px(300)});
  photo_ = tk.call({"image", "create", "photo"});
  tk.call({path, "create", "image", 0, 0, "-image", photo_, "-anchor", "nw", "-tags", "plot"});
  tk.call({"bind", path, "<Configure>", tk.command([this](const std::vector<std::string>&) { render(); }, path)});
  tk.call({"bind", path, "<Motion>", tk.command([this](const std::vector<std::string>& a) {
                                       pointer_x_ = a.empty() ? 0.0 : std::stod(a[0]);
                                       _draw_hover(*pointer_x_);
                                     }, path) + " %x"});
  tk.call({"bind", path, "<Leave>", tk.command([this](const std::vector<std::string>&) {
                                      pointer_x_.reset();
                                      _hide_hover();
                                    }, path)});
}

HistoryChart::~HistoryChart() {
  try {
    app_.tk.call({"image", "delete", photo_});
  } catch (...) {
  }
}

void HistoryChart::set_data(const Json& points, double hours, const std::string& empty_text) {
  model.set_data(points, hours, empty_text);
  render();
}

void HistoryChart::render() {
  tk::Interp& tk = app_.tk;
  tk.call({path, "delete", LABEL, HOVER});
  hover_text.clear();
  geometry.reset();
  const int w = std::stoi(tk.call({"winfo", "width", path}));
  const int h = std::stoi(tk.call({"winfo", "height", path}));
  const double scale = app_.kit->scale;
  const auto g = model.plot(w, h, scale);
  Raster plot(std::max(1, w) * SS, std::max(1, h) * SS, bg);
  auto put = [&] {
    const RgbaImage image = plot.reduce(SS);
    if (image.width == photo_w_ && image.height == photo_h_) {
      tk::put_photo(tk, photo_, image);
    } else {
      const std::string old = photo_;
      photo_ = tk::make_photo(tk, image);
      tk.call({path, "itemconfigure", "plot", "-image", photo_});
      tk.call({"image", "delete", old});
      photo_w_ = image.width;
      photo_h_ = image.height;
    }
  };
  if (!g) {
    put();
    return;
  }
  const std::string small = app_.kit->fonts(10);
  // The grid and the axis values.
  const auto values = model.value_labels(*g);
  const std::array<double, 3> rows = {g->top, g->top + g->height / 2, g->bottom()};
  for (size_t i = 0; i < 3; ++i) {
    const double y = std::round(rows[i]) + 0.5;
    plot.rect(g->left * SS, (y - 0.5) * SS, g->width * SS, SS, i == 2 ? BORDER : GRID);
    tk.call({path, "create", "text", g->left - app_.px(6), rows[i], "-text", values[i], "-font", small, "-fill", DIM,
             "-anchor", "e", "-tags", LABEL});
  }
  if (!model.has_points()) {
    // Wrapped to the plot's width: a narrow chart shows the text on two lines.
    tk.call({path, "create", "text", g->left + g->width / 2, g->top + g->height / 2, "-text",
             model.empty_text.empty() ? std::string("No data yet.") : model.empty_text, "-font", app_.kit->fonts(11),
             "-fill", MUTED, "-anchor", "center", "-justify", "center", "-width", g->width, "-tags", LABEL});
    put();
    return;
  }
  geometry = g;
  for (const ChartLabel& l : model.time_labels(*g, scale)) {
    tk.call({path, "create", "text", l.x, l.y, "-text", l.text, "-font", small, "-fill", DIM, "-anchor", l.anchor,
             "-tags", LABEL});
  }
  std::vector<double> times;
  for (const auto& [t, v] : history_values(model.points, model.series.front().key)) times.push_back(t);
  const double gap = history_gap(times);
  const double line = std::max(1, app_.px(2));
  for (auto s = model.series.rbegin(); s != model.series.rend(); ++s) {
    for (const HistoryPairs& run : history_segments(history_values(model.points, s->key), gap)) {
      Points pts;
      for (const auto& [t, v] : run) pts.emplace_back(g->x(t) * SS, g->y(*v) * SS);
      if (pts.size() == 1) {
        plot.disc(pts[0].first, pts[0].second, line * SS, s->color);
        continue;
      }
      if (model.series.size() == 1) {
        Points area = pts;
        area.emplace_back(pts.back().first, g->bottom() * SS);
        area.emplace_back(pts.front().first, g->bottom() * SS);
        plot.fill(area, tint(s->color, 0.14, bg));
      }
      plot.polyline(pts, line * SS, s->color);
    }
  }
  put();
  if (pointer_x_) _draw_hover(*pointer_x_);
}

void HistoryChart::_hide_hover() {
  app_.tk.call({path, "delete", HOVER});
  hover_text.clear();
}

void HistoryChart::_draw_hover(double x) {
  _hide_hover();
  if (!geometry) return;
  const ChartGeometry& g = *geometry;
  const auto index = model.nearest(g, x);
  if (!index) return;
  tk::Interp& tk = app_.tk;
  const Json& p = model.points.at(*index);
  const double sx = g.x(num(member(p, "t")).value_or(0));
  tk.call({path, "create", "line", sx, g.top, sx, g.bottom(), "-fill", BORDER_HI, "-dash", tk::list({3, 3}),
           "-tags", HOVER});
  const double r = app_.kit->scale * 3.5;
  for (const ChartSeries& s : model.series) {
    const auto v = num(member(p, s.key));
    if (!v) continue;
    const double y = g.y(std::max(0.0, *v));
    tk.call({path, "create", "oval", sx - r, y - r, sx + r, y + r, "-fill", s.color, "-outline", bg, "-tags", HOVER});
  }
  hover_text = model.hover_text(*index);
  const bool left_part = sx <= g.left + g.width * 0.6;
  const double tx = left_part ? sx + app_.px(10) : sx - app_.px(10);
  const double ty = g.top + app_.px(10);
  const std::string text = tk.call({path, "create", "text", tx, ty, "-text", hover_text, "-font", app_.kit->fonts(11),
                                    "-fill", TEXT, "-anchor", left_part ? "w" : "e", "-tags", HOVER});
  const auto box = split_ws(tk.call({path, "bbox", text}));
  if (box.size() == 4) {
    const std::string rect =
        tk.call({path, "create", "rectangle", std::stod(box[0]) - app_.px(6), std::stod(box[1]) - app_.px(3),
                 std::stod(box[2]) + app_.px(6), std::stod(box[3]) + app_.px(3), "-fill", SURFACE, "-outline",
                 BORDER_HI, "-tags", HOVER});
    tk.call({path, "lower", rect, text});
  }
}

}  // namespace pelbo
