#include "app_window/pages/raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app_window/toolkit.h"
#include "imaging/resample.h"

namespace pelbo {

struct FadeMask::Surface {
  cairo_surface_t* s = nullptr;
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
};

struct Raster::Surface {
  cairo_surface_t* s = nullptr;
  cairo_t* cr = nullptr;
  ~Surface() {
    if (cr) cairo_destroy(cr);
    if (s) cairo_surface_destroy(s);
  }
};

namespace {

void source(cairo_t* cr, const std::string& color) {
  const Rgb c = _rgb(color);
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

std::unique_ptr<Raster::Surface> opaque_surface(int width, int height) {
  auto out = std::make_unique<Raster::Surface>();
  out->s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width), std::max(1, height));
  out->cr = cairo_create(out->s);
  cairo_set_antialias(out->cr, CAIRO_ANTIALIAS_BEST);
  return out;
}

}  // namespace

FadeMask::FadeMask(int width, int height, double top)
    : width_(std::max(1, width)), height_(std::max(1, height)), surface_(std::make_unique<Surface>()) {
  surface_->s = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
  cairo_surface_flush(surface_->s);
  unsigned char* data = cairo_image_surface_get_data(surface_->s);
  const int stride = cairo_image_surface_get_stride(surface_->s);
  for (int y = 0; y < height_; ++y) {
    const double t = height_ > 1 ? 1.0 - static_cast<double>(y) / (height_ - 1) : 1.0;
    const auto v = static_cast<unsigned char>(std::clamp(std::nearbyint(255.0 * top * t), 0.0, 255.0));
    std::memset(data + static_cast<size_t>(y) * stride, v, static_cast<size_t>(width_));
  }
  cairo_surface_mark_dirty(surface_->s);
}

FadeMask::~FadeMask() = default;

Raster::Raster(int width, int height, const std::string& color) : surface_(opaque_surface(width, height)) {
  source(surface_->cr, color);
  cairo_paint(surface_->cr);
}

Raster::Raster(const RgbaImage& picture) : surface_(opaque_surface(picture.width, picture.height)) {
  cairo_surface_flush(surface_->s);
  unsigned char* data = cairo_image_surface_get_data(surface_->s);
  const int stride = cairo_image_surface_get_stride(surface_->s);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.at(x, y);
      const uint32_t word = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
      std::memcpy(data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, &word, 4);
    }
  cairo_surface_mark_dirty(surface_->s);
}

Raster::~Raster() = default;

int Raster::width() const { return cairo_image_surface_get_width(surface_->s); }
int Raster::height() const { return cairo_image_surface_get_height(surface_->s); }

void Raster::rect(double x, double y, double w, double h, const std::string& color) {
  cairo_t* cr = surface_->cr;
  cairo_rectangle(cr, x, y, w, h);
  source(cr, color);
  cairo_fill(cr);
}

void Raster::disc(double cx, double cy, double r, const std::string& color) {
  cairo_t* cr = surface_->cr;
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, std::max(0.0, r), 0, 2 * std::numbers::pi);
  source(cr, color);
  cairo_fill(cr);
}

void Raster::round_arc(double cx, double cy, double r, double width, double a0, double a1, const std::string& color) {
  cairo_t* cr = surface_->cr;
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, radians(a0), radians(a1));
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  source(cr, color);
  cairo_stroke(cr);
  for (double a : {a0, a1}) disc(cx + r * std::cos(radians(a)), cy + r * std::sin(radians(a)), width / 2, color);
}

void Raster::polyline(const Points& points, double width, const std::string& color) {
  if (points.size() < 2) return;
  cairo_t* cr = surface_->cr;
  cairo_new_path(cr);
  cairo_move_to(cr, points[0].first, points[0].second);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].first, points[i].second);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  source(cr, color);
  cairo_stroke(cr);
}

void Raster::fill_faded(const Points& polygon, const FadeMask& mask, const std::string& color) {
  if (polygon.size() < 3) return;
  cairo_t* cr = surface_->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, polygon[0].first, polygon[0].second);
  for (size_t i = 1; i < polygon.size(); ++i) cairo_line_to(cr, polygon[i].first, polygon[i].second);
  cairo_close_path(cr);
  cairo_clip(cr);
  source(cr, color);
  cairo_mask_surface(cr, mask.surface().s, 0, 0);
  cairo_restore(cr);
}

void Raster::fill(const Points& polygon, const std::string& color) {
  if (polygon.size() < 3) return;
  cairo_t* cr = surface_->cr;
  cairo_new_path(cr);
  cairo_move_to(cr, polygon[0].first, polygon[0].second);
  for (size_t i = 1; i < polygon.size(); ++i) cairo_line_to(cr, polygon[i].first, polygon[i].second);
  cairo_close_path(cr);
  source(cr, color);
  cairo_fill(cr);
}

RgbaImage Raster::image() const {
  cairo_surface_flush(surface_->s);
  const int w = width(), h = height();
  const unsigned char* data = cairo_image_surface_get_data(surface_->s);
  const int stride = cairo_image_surface_get_stride(surface_->s);
  RgbaImage out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t word;
      std::memcpy(&word, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
      uint8_t* p = out.at(x, y);
      p[0] = uint8_t(word >> 16);
      p[1] = uint8_t(word >> 8);
      p[2] = uint8_t(word);
      p[3] = 255;
    }
  return out;
}

RgbaImage Raster::reduce(int factor) const {
  RgbaImage big = image();
  if (factor <= 1) return big;
  return resize_box(big, std::max(1, big.width / factor), std::max(1, big.height / factor));
}

}  // namespace pelbo
