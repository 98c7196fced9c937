#include "app_window/pages/line_chart.h"

#include <algorithm>
#include <cmath>

#include "app_window/app.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/numfmt.h"
#include "config.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

std::string chart_span_label(double heartbeat_sec) {
  const double span = (HISTORY_POINTS - 1) * heartbeat_sec;
  if (span >= 90) return fixed(span / 60, 0) + " min ago";
  return fixed(span, 0) + "s ago";
}

std::vector<Points> chart_runs(const Series& points, double usable, double step, double H, double inset,
                               double ymax) {
  std::vector<Points> runs;
  Points run;
  const double n = static_cast<double>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    if (!points[i]) {
      if (!run.empty()) runs.push_back(std::move(run));
      run.clear();
      continue;
    }
    const double x = usable - (n - 1 - static_cast<double>(i)) * step;
    const double v = std::clamp(*points[i], 0.0, ymax);
    run.emplace_back(x, H - inset - v / ymax * (H - 2 * inset));
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

LineChartModel::LineChartModel(ChartOptions options, double scale) : options_(std::move(options)), scale_(scale) {
  if (!options_.y_fmt) options_.y_fmt = [](double v) { return fixed(v, 0) + "%"; };
  for (const auto& [key, color] : options_.series) points_[key];
}

LineChartModel::~LineChartModel() = default;

int LineChartModel::px(double v) const { return static_cast<int>(std::nearbyint(v * scale_)); }

void LineChartModel::push(const Json& values) {
  for (auto& [key, series] : points_) {
    std::optional<double> v;
    if (values.is_object())
      if (auto it = values.find(key); it != values.end()) v = _num(*it);
    series.push_back(v);
    while (series.size() > static_cast<size_t>(HISTORY_POINTS)) series.pop_front();
  }
  dirty_ = true;
}

void LineChartModel::seed(const std::string& key, const Json& values) {
  auto it = points_.find(key);
  if (it == points_.end() || !values.is_array()) return;
  Series fresh;
  for (const auto& v : values) fresh.push_back(_num(v));
  while (fresh.size() > static_cast<size_t>(HISTORY_POINTS)) fresh.pop_front();
  if (fresh.size() > it->second.size()) {
    it->second = std::move(fresh);
    dirty_ = true;
  }
}

double LineChartModel::_scale_max() const {
  if (options_.y_max != 0) return options_.y_max;
  double peak = 0;
  for (const auto& [key, series] : points_)
    for (const auto& v : series)
      if (v) peak = std::max(peak, *v);
  return std::max(options_.floor, 1.25 * peak);
}

std::optional<ChartFrame> LineChartModel::render(int width, int height) {
  const int left = options_.axes ? px(38) : 0, bottom = options_.axes ? px(18) : 0;
  const int top = px(8), right = px(4);
  const int pw = width - left - right, ph = height - top - bottom;
  if (pw < px(24) || ph < px(16)) return std::nullopt;
  const int W = pw * SS, H = ph * SS;
  const double ymax = _scale_max();
  PixelRect changed;
  if (dirty_ || !plot_ || plot_->width() != W || plot_->height() != H) {
    if (!base_ || base_->width() != W || base_->height() != H) {
      base_ = std::make_unique<Raster>(W, H, options_.bg);
      for (int i = 0; i < 4; ++i) base_->rect(0, std::nearbyint((H - 2) * i / 4.0), W, 2, GRID);
      base_->rect(0, H - 2, W, 2, BORDER);
      plot_ = std::make_unique<Raster>(W, H, options_.bg);
      mask_ = std::make_unique<FadeMask>(W, H, options_.fill_alpha);
      drawn_top_ = 0;  // the new plot holds none of the background yet
    }
    Raster& plot = *plot_;
    const double lw = std::max(2.0, std::nearbyint(2 * 2 * scale_));
    const double dot = 1.5 * lw;
    const double usable = W - dot - 2;
    const double step = usable / (HISTORY_POINTS - 1);
    // Each series' runs, bottom series first, and the highest row any shape
    // reaches: a line or a dot no more than a dot's radius (and a pixel of
    // smoothing) above its highest point; a fill reaches the bottom. The
    // rows above are the background's in this frame and in the last.
    std::vector<std::pair<const std::pair<std::string, std::string>*, std::vector<Points>>> drawn;
    const double reach = std::max(lw / 2, dot) + 2;
    double top = H;
    for (auto s = options_.series.rbegin(); s != options_.series.rend(); ++s) {
      const Series& series = points_[s->first];
      const auto& runs = drawn.emplace_back(&*s, chart_runs(series, usable, step, H, lw, ymax)).second;
      for (const Points& run : runs)
        for (const auto& [x, y] : run) top = std::min(top, y - reach);
    }
    const int top_row = std::clamp(static_cast<int>(std::floor(top)), 0, H);
    plot.copy_from(*base_, drawn_top_, H);
    for (const auto& [s, runs] : drawn) {
      for (const Points& run : runs) {
        if (run.size() >= 2) plot.area_line(run, *mask_, lw, s->second);
      }
      const Series& series = points_[s->first];
      if (!series.empty() && series.back()) {
        const auto& last = runs.back().back();
        plot.disc(last.first, last.second, dot, s->second);
      }
    }
    ++frames_;
    dirty_ = false;
    changed = picture_.update(plot, std::min(drawn_top_, top_row), H);
    drawn_top_ = top_row;
  }
  ChartFrame f{picture_.image(), changed};
  f.left = left;
  f.top = top;
  f.values = {options_.y_fmt(ymax), options_.y_fmt(ymax / 2), options_.y_fmt(0)};
  f.value_x = left - px(6);
  f.value_y = {static_cast<double>(top), top + (ph - 1) / 2.0, static_cast<double>(top + ph - 1)};
  f.time_y = height - px(8);
  f.time_left_x = left;
  f.time_right_x = width - right;
  return f;
}

const Series& LineChartModel::points(const std::string& key) const {
  static const Series none;
  auto it = points_.find(key);
  return it == points_.end() ? none : it->second;
}

LineChart::LineChart(PelboDesktopApp& app, const std::string& parent, LineChartModel& model_)
    : path(app.kit->style.child(parent, "chart")), model(model_), app_(app) {
  tk::Interp& tk = app.tk;
  const ChartOptions& o = model.options();
  tk.call({"canvas", path, "-background", o.bg, "-borderwidth", 0, "-highlightthickness", 0, "-takefocus", 0,
           "-height", app.px(o.height), "-width", app.px(200)});
  photo_ = tk.call({"image", "create", "photo"});
  image_ = tk.call({path, "create", "image", 0, 0, "-image", photo_, "-anchor", "nw"});
  if (o.axes) {
    const std::string font = app.kit->fonts(10);
    for (auto& label : value_labels_)
      label = tk.call({path, "create", "text", 0, 0, "-text", "", "-font", font, "-fill", DIM, "-anchor", "e"});
    time_left_ = tk.call({path, "create", "text", 0, 0, "-text", chart_span_label(config::HEARTBEAT_INTERVAL_SEC()),
                          "-font", font, "-fill", DIM, "-anchor", "w"});
    time_right_ = tk.call({path, "create", "text", 0, 0, "-text", "now", "-font", font, "-fill", DIM, "-anchor", "e"});
  }
  tk.call({"bind", path, "<Configure>", tk.command([this](const std::vector<std::string>&) { render(); }, path)});
}

void LineChart::show(bool shown) {
  on_screen_ = shown;
  if (shown && pending_) render();
}

void LineChart::render() {
  if (!on_screen_) {
    pending_ = true;
    return;
  }
  pending_ = false;
  tk::Interp& tk = app_.tk;
  const int w = std::stoi(tk.call({"winfo", "width", path}));
  const int h = std::stoi(tk.call({"winfo", "height", path}));
  auto f = model.render(w, h);
  if (!f) return;  // too small: the last picture stays
  if (f->image.width == photo_w_ && f->image.height == photo_h_) {
    if (!f->changed.empty())
      tk::put_photo_part(tk, photo_, f->image, f->changed.x, f->changed.y, f->changed.width, f->changed.height);
  } else {
    const std::string old = photo_;
    photo_ = tk::make_photo(tk, f->image);
    tk.call({path, "itemconfigure", image_, "-image", photo_});
    tk.call({"image", "delete", old});
    photo_w_ = f->image.width;
    photo_h_ = f->image.height;
  }
  // The items are written only when what they show changed.
  std::vector<std::string> now = {std::to_string(f->left), std::to_string(f->top)};
  if (model.options().axes) {
    for (size_t i = 0; i < 3; ++i)
      now.insert(now.end(), {f->values[i], std::to_string(f->value_x), std::to_string(f->value_y[i])});
    now.insert(now.end(), {std::to_string(f->time_left_x), std::to_string(f->time_right_x), std::to_string(f->time_y)});
  }
  if (now == placed_) return;
  placed_ = std::move(now);
  tk.call({path, "coords", image_, f->left, f->top});
  if (!model.options().axes) return;
  for (size_t i = 0; i < 3; ++i) {
    tk.call({path, "itemconfigure", value_labels_[i], "-text", f->values[i]});
    tk.call({path, "coords", value_labels_[i], f->value_x, f->value_y[i]});
  }
  tk.call({path, "coords", time_left_, f->time_left_x, f->time_y});
  tk.call({path, "coords", time_right_, f->time_right_x, f->time_y});
}

}  // namespace pelbo
