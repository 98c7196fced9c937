#include "app_window/pages/ring_gauge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

std::optional<GaugeLayout> gauge_layout(int width, int height, double scale) {
  auto px = [scale](double v) { return std::nearbyint(v * scale); };
  if (width < px(30) || height < px(30)) return std::nullopt;
  const double inset = px(6), head = px(24), foot = px(20);
  GaugeLayout g;
  g.size = static_cast<int>(std::max(px(56), std::min(width - 2 * inset, height - head - foot - px(2))));
  g.cx = width / 2.0;
  g.cy = head + g.size / 2.0;
  g.icon_x = inset;
  g.icon_y = px(12);
  g.title_x = inset + px(20);
  g.title_y = px(12);
  g.value_y = g.cy - px(2);
  g.sub_y = g.cy + 0.27 * g.size;
  g.foot_y = std::min(height - px(9), g.cy + g.size / 2.0 + px(6));
  // Letters and digits reach about 0.36 of the font's size above and below
  // a line's centre. A measured width holds a little blank at both ends, so
  // the text may be a pixel wider than the gap it goes in.
  auto room = [&](double y, double font) {
    const double half = 0.36 * px(font);
    return static_cast<int>(ring_inner_width(g.size, y - g.cy - half, y - g.cy + half)) + 1;
  };
  g.value_room = room(g.value_y, RingGaugeModel::VALUE_FONT);
  g.sub_room = room(g.sub_y, RingGaugeModel::SUB_FONT);
  return g;
}

RingGeometry ring_geometry(int size) {
  RingGeometry r;
  r.big = size * RingGaugeModel::SS;
  r.thickness = std::max(6.0, std::nearbyint(0.085 * size)) * RingGaugeModel::SS;
  r.center = r.big / 2.0;
  r.radius = r.big / 2.0 - r.thickness / 2 - 3;
  r.box_left = r.center - (r.radius + r.thickness / 2);
  r.box_right = r.center + (r.radius + r.thickness / 2);
  return r;
}

double ring_inner_width(int size, double top, double bottom) {
  const RingGeometry r = ring_geometry(size);
  constexpr double SS = RingGaugeModel::SS;
  const double mid = r.radius / SS, half = r.thickness / 2 / SS, outer = mid + half, inner = mid - half;
  const double end = mid * std::numbers::sqrt2 / 2;  // both ends' centres sit at (+-end, end)
  // The nearest the track comes to the vertical centre line on row y.
  auto clear = [&](double y) {
    double x = outer;
    if (std::abs(y) < outer) {
      // The stroke spans the radii inner to outer outside the gap, which
      // takes the angles below the diagonals at the bottom.
      double from = std::sqrt(std::max(0.0, inner * inner - y * y));
      if (y > 0) from = std::max(from, y);
      if (from <= std::sqrt(outer * outer - y * y)) x = from;
    }
    if (std::abs(y - end) < half) x = std::min(x, end - std::sqrt(half * half - (y - end) * (y - end)));
    return x;
  };
  double x = std::min(clear(top), clear(bottom));
  for (double y = std::ceil(top); y < bottom; y += 0.5) x = std::min(x, clear(y));
  return 2 * x;
}

RingGaugeModel::RingGaugeModel(UiTimer& timer, Sink sink, double scale)
    : sink_(std::move(sink)), scale_(scale), ease_(timer) {
  // The texts the view starts with.
  for (const auto& [item, text] : {std::pair{"value", "\u2014"}, std::pair{"sub", ""}, std::pair{"foot", ""}}) {
    wanted_[item] = text;
    texts_.put(item, text);
  }
}

RingGaugeModel::~RingGaugeModel() = default;

void RingGaugeModel::set(std::optional<double> pct, const std::string& color, const std::string& value,
                         const std::string& sub, const std::string& foot, bool animate) {
  for (const auto& [item, text] : {std::pair{"value", &value}, std::pair{"sub", &sub}, std::pair{"foot", &foot}}) {
    std::string& wanted = wanted_[item];
    if (wanted == *text) continue;
    wanted = *text;
    put_text(item);
  }
  const double target = pct ? std::clamp(*pct, 0.0, 100.0) : 0.0;
  const bool changed = color != color_ || pct.has_value() != has_value_;
  color_ = color;
  has_value_ = pct.has_value();
  target_ = target;
  if (animate && on_screen_ && size_ > 0 && std::abs(target_ - shown_) >= 0.8) {
    // A running easing simply heads for the new target.
    if (!ease_.pending()) step();
    return;
  }
  ease_.cancel();
  if (changed || std::abs(target_ - shown_) > 0.01) {
    shown_ = target_;
    draw();
  }
}

void RingGaugeModel::put_text(const std::string& item) {
  const std::string& wanted = wanted_[item];
  std::string text = wanted;
  if (sink_.measure && layout_ && item != "foot") {
    const int room = item == "value" ? layout_->value_room : layout_->sub_room;
    text = fit_text([&](const std::string& t) { return sink_.measure(item, t); }, wanted, room);
  }
  if (texts_.put(item, text) && sink_.text) sink_.text(item, text);
}

void RingGaugeModel::step() {
  const double diff = target_ - shown_;
  if (std::abs(diff) < 0.8)
    shown_ = target_;
  else
    shown_ += 0.42 * diff;
  draw(shown_ != target_);
  if (shown_ != target_) ease_.restart(EASE_MS, [this] { step(); });
}

void RingGaugeModel::layout(int width, int height) {
  auto g = gauge_layout(width, height, scale_);
  if (!g) return;
  if (sink_.place) sink_.place(*g);
  const bool new_rooms = !layout_ || layout_->value_room != g->value_room || layout_->sub_room != g->sub_room;
  layout_ = g;
  if (new_rooms)
    for (const char* item : {"value", "sub"}) put_text(item);
  if (g->size != size_) {
    size_ = g->size;
    ring_ = ring_geometry(size_);
    base_ = std::make_unique<Raster>(ring_.big, ring_.big, CARD);
    base_->round_arc(ring_.center, ring_.center, ring_.radius, ring_.thickness, START, START + SWEEP, BORDER);
    frame_ = std::make_unique<Raster>(ring_.big, ring_.big, CARD);
  }
  draw();
}

void RingGaugeModel::show(bool shown) {
  if (shown == on_screen_) return;
  on_screen_ = shown;
  if (!shown) {
    // Hidden, an easing has nobody to show it to: it ends where it heads.
    if (ease_.pending()) {
      ease_.cancel();
      shown_ = target_;
    }
    return;
  }
  draw();
}

RingGaugeModel::Look RingGaugeModel::look() const {
  Look l;
  l.size = size_;
  l.arc = has_value_ && shown_ >= 0.5;
  if (l.arc) {
    l.end = START + SWEEP * std::min(100.0, shown_) / 100.0;
    l.color = color_;
  }
  return l;
}

void RingGaugeModel::draw(bool in_between) {
  if (!on_screen_ || size_ <= 0 || !base_) return;
  const Look next = look();
  if (drawn_ && *drawn_ == next) return;
  if (in_between && drawn_ && drawn_->arc && next.arc && drawn_->color == next.color && drawn_->size == next.size) {
    // How far the arc's end moves on the screen.
    const double moved = std::abs(next.end - drawn_->end) * std::numbers::pi / 180 * ring_.radius / SS;
    if (moved < 1.0) return;
  }
  frame_->copy_from(*base_);
  if (next.arc)
    frame_->round_arc(ring_.center, ring_.center, ring_.radius, ring_.thickness, START, next.end, next.color);
  ++frames_;
  drawn_ = next;
  const PixelRect changed = picture_.update(*frame_);
  if (!changed.empty() && sink_.frame) sink_.frame(picture_.image(), changed);
}

RingGauge::RingGauge(PelboDesktopApp& app, const std::string& parent, const std::string& title,
                     const std::string& icon)
    : path(app.kit->style.child(parent, "gauge")), model(app.timer(), sink(), app.scale), app_(app) {
  tk::Interp& tk = app.tk;
  Fonts& fonts = app.kit->fonts;
  tk.call({"canvas", path, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0, "-takefocus", 0,
           "-height", app.px(158), "-width", app.px(120)});
  icon_ = tk.call({path, "create", "text", 0, 0, "-text", app.glyph(icon), "-font", fonts.icon_tk(13), "-fill", DIM,
                   "-anchor", "w"});
  title_ = tk.call({path, "create", "text", 0, 0, "-text", to_upper_ascii(title), "-font", fonts.s(11), "-fill",
                    MUTED, "-anchor", "w"});
  photo_ = tk.call({"image", "create", "photo"});
  ring_ = tk.call({path, "create", "image", 0, 0, "-image", photo_, "-anchor", "center"});
  value_font_ = fonts.s(RingGaugeModel::VALUE_FONT);
  sub_font_ = fonts(RingGaugeModel::SUB_FONT);
  value_ = tk.call({path, "create", "text", 0, 0, "-text", "\u2014", "-font", value_font_, "-fill", TEXT, "-anchor",
                    "center"});
  sub_ = tk.call({path, "create", "text", 0, 0, "-text", "", "-font", sub_font_, "-fill", MUTED, "-anchor", "center"});
  foot_ = tk.call({path, "create", "text", 0, 0, "-text", "", "-font", fonts(11), "-fill", DIM, "-anchor", "center"});
  tk.call({"bind", path, "<Configure>",
           tk.call({"list", tk.command(
                                [this](const std::vector<std::string>& a) {
                                  if (a.size() >= 2) model.layout(std::stoi(a[0]), std::stoi(a[1]));
                                },
                                path),
                    "%w", "%h"})});
}

std::string RingGauge::text(const std::string& item) const {
  const std::string& id = item == "value" ? value_ : item == "sub" ? sub_ : foot_;
  return app_.tk.call({path, "itemcget", id, "-text"});
}

RingGaugeModel::Sink RingGauge::sink() {
  RingGaugeModel::Sink s;
  s.text = [this](const std::string& item, const std::string& text) {
    const std::string& id = item == "value" ? value_ : item == "sub" ? sub_ : foot_;
    app_.tk.call({path, "itemconfigure", id, "-text", text});
  };
  s.measure = [this](const std::string& item, const std::string& text) {
    return std::stoi(app_.tk.call({"font", "measure", item == "value" ? value_font_ : sub_font_, text}));
  };
  s.place = [this](const GaugeLayout& g) {
    tk::Interp& tk = app_.tk;
    tk.call({path, "coords", icon_, g.icon_x, g.icon_y});
    tk.call({path, "coords", title_, g.title_x, g.title_y});
    tk.call({path, "coords", ring_, g.cx, g.cy});
    tk.call({path, "coords", value_, g.cx, g.value_y});
    tk.call({path, "coords", sub_, g.cx, g.sub_y});
    tk.call({path, "coords", foot_, g.cx, g.foot_y});
  };
  s.frame = [this](const RgbaImage& picture, const PixelRect& changed) {
    if (changed == PixelRect{0, 0, picture.width, picture.height})
      tk::put_photo(app_.tk, photo_, picture);
    else
      tk::put_photo_part(app_.tk, photo_, picture, changed.x, changed.y, changed.width, changed.height);
  };
  return s;
}

}  // namespace pelbo
