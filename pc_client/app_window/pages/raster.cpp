#include "app_window/pages/raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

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

namespace {

// a * b / 255, rounded as the compositing of the drawing library rounds it.
inline uint32_t times(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

}  // namespace

void Raster::area_line(const Points& line, const FadeMask& mask, double width, const std::string& color) {
  const int w = this->width(), h = height();
  auto whole_pixel = [](double v) { return v == std::floor(v); };
  // The short way holds where every pixel the fill covers only in part lies
  // wholly inside the line: a line at least 4 pixels wide over a run from
  // left to right that starts and ends on whole pixels inside the picture.
  bool short_way = line.size() >= 2 && width >= 4 && mask.width() == w && mask.height() == h &&
                   whole_pixel(line.front().first) && whole_pixel(line.back().first) && line.front().first >= 0 &&
                   line.back().first <= w;
  for (size_t i = 1; i < line.size() && short_way; ++i) short_way = line[i].first > line[i - 1].first;
  const int x_first = short_way ? static_cast<int>(line.front().first) : 0;
  const int x_last = short_way ? static_cast<int>(line.back().first) : 0;
  // Near the ends the line's square ends leave parts of the fill's edge
  // open: the drawing library fills those columns itself.
  const int end = static_cast<int>(std::ceil(width)) + 2;
  if (!short_way || x_last - x_first <= 2 * end) {
    Points area = line;
    area.emplace_back(line.back().first, h);
    area.emplace_back(line.front().first, h);
    fill_faded(area, mask, color);
    polyline(line, width, color);
    return;
  }
  // The first row of each column that lies wholly under the line (with a
  // margin for the library's fixed-point corners); the rows above it that
  // the fill touches lie inside the line drawn over them.
  const int c0 = x_first + end, c1 = x_last - end;
  std::vector<int> from(static_cast<size_t>(c1 - c0), 0);
  for (size_t i = 1; i < line.size(); ++i) {
    const auto [xa, ya] = line[i - 1];
    const auto [xb, yb] = line[i];
    const int first = std::max(c0, static_cast<int>(std::floor(xa)));
    const int last = std::min(c1 - 1, static_cast<int>(std::ceil(xb)) - 1);
    for (int c = first; c <= last; ++c) {
      auto y_at = [&](double x) { return ya + (yb - ya) * (std::clamp(x, xa, xb) - xa) / (xb - xa); };
      const double low = std::max(y_at(c), y_at(c + 1.0));
      const int row = static_cast<int>(std::ceil(std::max(0.0, low) + 0.25));
      int& kept = from[static_cast<size_t>(c - c0)];
      kept = std::max(kept, std::min(h, row));
    }
  }
  const int top_row = *std::min_element(from.begin(), from.end());
  cairo_surface_flush(surface_->s);
  cairo_surface_flush(mask.surface().s);
  unsigned char* data = cairo_image_surface_get_data(surface_->s);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface_->s));
  const unsigned char* fade = cairo_image_surface_get_data(mask.surface().s);
  const size_t fade_stride = static_cast<size_t>(cairo_image_surface_get_stride(mask.surface().s));
  const Rgb c = _rgb(color);
  // The mask's opacity is one per row (a fade mask's rows are even).
  for (int y = top_row; y < h; ++y) {
    const uint32_t m = fade[static_cast<size_t>(y) * fade_stride + static_cast<size_t>(c0)];
    if (m == 0) continue;
    const uint32_t r = times(c.r, m), g = times(c.g, m), b = times(c.b, m), keep = 255 - m;
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    // Rows are mostly one colour: the last blend is reused.
    uint32_t last_in = row[c0] ^ 1u, last_out = 0;
    for (int x = c0; x < c1; ++x) {
      if (y < from[static_cast<size_t>(x - c0)]) continue;
      const uint32_t d = row[x];
      if (d != last_in) {
        last_in = d;
        last_out = (d & 0xFF000000u) | (r + times((d >> 16) & 0xFF, keep)) << 16 |
                   (g + times((d >> 8) & 0xFF, keep)) << 8 | (b + times(d & 0xFF, keep));
      }
      row[x] = last_out;
    }
  }
  cairo_surface_mark_dirty(surface_->s);
  // The end columns by the library, each through the part of the outline
  // over them: the same edges, closed by a drop to the bottom outside those
  // columns, so that inside and outside are the same there.
  cairo_t* cr = surface_->cr;
  size_t k = 1;
  while (line[k].first < c0) ++k;  // the first point at or right of the left end's columns
  Points head(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  size_t j = line.size() - 2;
  while (line[j].first > c1) --j;  // the last point at or left of the right end's columns
  Points tail(line.begin() + static_cast<std::ptrdiff_t>(j), line.end());
  for (auto& [part, x, span] : {std::tuple{&head, x_first, c0 - x_first}, std::tuple{&tail, c1, x_last - c1}}) {
    part->emplace_back(part->back().first, h);
    part->emplace_back(part->front().first, h);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, 0, span, h);
    cairo_clip(cr);
    fill_faded(*part, mask, color);
    cairo_restore(cr);
  }
  polyline(line, width, color);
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

void Raster::copy_from(const Raster& other, int first_row, int end_row) {
  if (other.width() != width() || other.height() != height()) return;
  first_row = std::clamp(first_row, 0, height());
  end_row = std::clamp(end_row, first_row, height());
  if (first_row == end_row) return;
  cairo_surface_flush(surface_->s);
  cairo_surface_flush(other.surface_->s);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface_->s));
  const size_t at = stride * static_cast<size_t>(first_row);
  std::memcpy(cairo_image_surface_get_data(surface_->s) + at, cairo_image_surface_get_data(other.surface_->s) + at,
              stride * static_cast<size_t>(end_row - first_row));
  cairo_surface_mark_dirty(surface_->s);
}

const uint32_t* Raster::words() const {
  cairo_surface_flush(surface_->s);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_->s));
}

size_t Raster::stride_words() const { return static_cast<size_t>(cairo_image_surface_get_stride(surface_->s)) / 4; }

RgbaImage Raster::reduce(int factor) const {
  if (factor <= 1) return image();
  const int w = width(), h = height();
  if (w % factor || h % factor) return resize_box(image(), std::max(1, w / factor), std::max(1, h / factor));
  const BoxBlocks blocks(factor);
  const uint32_t* data = words();
  const size_t stride = stride_words();
  RgbaImage out(w / factor, h / factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      blocks.reduce(data + static_cast<size_t>(y * factor) * stride + static_cast<size_t>(x * factor), stride,
                    out.at(x, y));
  return out;
}

struct ReducedPicture::Blocks {
  explicit Blocks(int factor) : box(factor) {}
  BoxBlocks box;
};

ReducedPicture::ReducedPicture(int factor) : blocks_(std::make_unique<Blocks>(factor)) {}
ReducedPicture::~ReducedPicture() = default;

int ReducedPicture::factor() const { return blocks_->box.factor(); }

void ReducedPicture::forget() {
  last_.clear();
  last_width_ = last_height_ = 0;
}

namespace {

// The first and the last pixel of a row that differ from the row kept, or
// none (first > last). Equal stretches are passed over a few words at once.
std::pair<int, int> differing_span(const uint32_t* row, const uint32_t* kept, int width) {
  constexpr int CHUNK = 16;
  int first = 0;
  while (first + CHUNK <= width && std::memcmp(row + first, kept + first, CHUNK * 4) == 0) first += CHUNK;
  while (first < width && row[first] == kept[first]) ++first;
  if (first == width) return {width, -1};
  int last = width - 1;
  while (last - CHUNK >= first && std::memcmp(row + last - CHUNK + 1, kept + last - CHUNK + 1, CHUNK * 4) == 0)
    last -= CHUNK;
  while (row[last] == kept[last]) --last;
  return {first, last};
}

}  // namespace

PixelRect ReducedPicture::update(const Raster& frame, int first_row, int end_row) {
  const int f = factor();
  const int w = frame.width(), h = frame.height();
  if (w % f || h % f) {
    // Not whole blocks: the plain reduction, all of it new.
    image_ = frame.reduce(f);
    forget();
    return {0, 0, image_.width, image_.height};
  }
  const uint32_t* data = frame.words();
  const size_t stride = frame.stride_words();
  const bool whole = w != last_width_ || h != last_height_;
  if (whole) {
    image_ = RgbaImage(w / f, h / f);
    last_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    last_width_ = w;
    last_height_ = h;
    first_row = 0;
    end_row = h;
  }
  // Only the rows of blocks that hold rows the caller may have changed.
  const int first_band = std::clamp(first_row, 0, h) / f;
  const int end_band = (std::clamp(end_row, 0, h) + f - 1) / f;
  int x0 = image_.width, y0 = image_.height, x1 = -1, y1 = -1;
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  for (int by = first_band; by < end_band; ++by) {
    const uint32_t* rows = data + static_cast<size_t>(by * f) * stride;
    uint32_t* kept = last_.data() + static_cast<size_t>(by * f) * static_cast<size_t>(w);
    auto row = [&](int k) { return rows + static_cast<size_t>(k) * stride; };
    auto old_row = [&](int k) { return kept + static_cast<size_t>(k) * static_cast<size_t>(w); };
    // The blocks from the first to the last that changed are averaged
    // again: those between that did not change give the bytes they had.
    int lo = whole ? 0 : w, hi = whole ? w - 1 : -1;
    for (int k = 0; k < f && !whole; ++k) {
      const auto [a, b] = differing_span(row(k), old_row(k), w);
      lo = std::min(lo, a), hi = std::max(hi, b);
    }
    if (hi < 0) continue;
    const int bx0 = lo / f, bx1 = hi / f;
    for (int bx = bx0; bx <= bx1; ++bx)
      blocks_->box.reduce(rows + static_cast<size_t>(bx * f), stride, image_.at(bx, by));
    x0 = std::min(x0, bx0), y0 = std::min(y0, by), x1 = std::max(x1, bx1), y1 = std::max(y1, by);
    for (int k = 0; k < f; ++k) std::memcpy(old_row(k), row(k), row_bytes);
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace pelbo
