#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace pelbo {

namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

double box(double x) { return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0; }

// The weights of one output sample along an axis.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

// For each output position, the input samples that contribute and their
// normalised weights. `support` is the filter's half-width at scale 1.
std::vector<Taps> make_taps(int in_size, int out_size, const std::function<double(double)>& filter,
                            double support) {
  const double scale = double(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double reach = support * filter_scale;
  std::vector<Taps> taps(static_cast<size_t>(out_size));
  for (int i = 0; i < out_size; ++i) {
    const double centre = (i + 0.5) * scale;
    int lo = std::max(0, int(std::floor(centre - reach)));
    int hi = std::min(in_size, int(std::ceil(centre + reach)));
    Taps& t = taps[size_t(i)];
    double total = 0.0;
    for (int j = lo; j < hi; ++j) {
      double w = filter((j + 0.5 - centre) / filter_scale);
      t.weights.push_back(w);
      total += w;
    }
    if (total == 0.0) {  // a box narrower than one sample: take the nearest
      int nearest = std::clamp(int(centre), 0, in_size - 1);
      lo = nearest;
      t.weights.assign(1, 1.0);
      total = 1.0;
    }
    for (double& w : t.weights) w /= total;
    t.first = lo;
  }
  return taps;
}

uint8_t to_byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

RgbaImage resize(const RgbaImage& src, int width, int height, const std::function<double(double)>& filter,
                 double support) {
  if (src.empty() || width <= 0 || height <= 0) return RgbaImage(std::max(width, 0), std::max(height, 0));
  // Horizontal pass into premultiplied floats.
  const auto xt = make_taps(src.width, width, filter, support);
  std::vector<float> mid(size_t(width) * size_t(src.height) * 4);
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* in = src.row(y);
    float* out = &mid[size_t(y) * size_t(width) * 4];
    for (int x = 0; x < width; ++x) {
      const Taps& t = xt[size_t(x)];
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = in + size_t(t.first + int(k)) * 4;
        double wa = t.weights[k] * (p[3] / 255.0);
        acc[0] += p[0] * wa;
        acc[1] += p[1] * wa;
        acc[2] += p[2] * wa;
        acc[3] += p[3] * t.weights[k];
      }
      for (int c = 0; c < 4; ++c) out[size_t(x) * 4 + size_t(c)] = float(acc[c]);
    }
  }
  // Vertical pass, then back to straight alpha.
  const auto yt = make_taps(src.height, height, filter, support);
  RgbaImage dst(width, height);
  for (int y = 0; y < height; ++y) {
    const Taps& t = yt[size_t(y)];
    uint8_t* out = dst.row(y);
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &mid[(size_t(t.first + int(k)) * size_t(width) + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      double a = std::clamp(acc[3], 0.0, 255.0);
      double unpremultiply = a > 0.0 ? 255.0 / a : 0.0;
      for (int c = 0; c < 3; ++c) out[x * 4 + c] = to_byte(acc[c] * unpremultiply);
      out[x * 4 + 3] = to_byte(a);
    }
  }
  return dst;
}

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& src, int width, int height) {
  return resize(src, width, height, lanczos3, 3.0);
}

RgbaImage resize_box(const RgbaImage& src, int width, int height) { return resize(src, width, height, box, 0.5); }

// For a whole factor f the box's taps are the f samples of the block, each
// weighted 1/f, and an opaque pixel's alpha factor is exactly 1; the steps
// below are those of `resize` in the same order and precision (the rows'
// sums held as float between the two passes), so the bytes are the same.
//
// Those steps give the block's sum S over f x f divided by f x f, rounded
// half up, whenever the factor is a power of two (every step is exact) or
// odd (S / (f x f) is never a half, and the rounding of the steps stays far
// below the distance to one): then a table by S gives the same bytes at a
// fraction of the cost.
BoxBlocks::BoxBlocks(int factor) : factor_(std::max(1, factor)) {
  double total = 0.0;
  for (int k = 0; k < factor_; ++k) total += 1.0;
  weight_ = 1.0 / total;
  double row_alpha = 0.0;
  for (int k = 0; k < factor_; ++k) row_alpha += 255 * weight_;
  double alpha = 0.0;
  for (int k = 0; k < factor_; ++k) alpha += double(float(row_alpha)) * weight_;
  alpha = std::clamp(alpha, 0.0, 255.0);
  unpremultiply_ = alpha > 0.0 ? 255.0 / alpha : 0.0;
  alpha_ = to_byte(alpha);
  const bool exact = factor_ % 2 == 1 || (factor_ & (factor_ - 1)) == 0;
  if (exact && factor_ <= 16) {
    const int n = factor_ * factor_;
    by_sum_.resize(size_t(255 * n + 1));
    for (int sum = 0; sum <= 255 * n; ++sum) by_sum_[size_t(sum)] = uint8_t((2 * sum + n) / (2 * n));
  }
}

void BoxBlocks::reduce(const uint32_t* first, size_t stride, uint8_t out[4]) const {
  out[3] = alpha_;
  if (!by_sum_.empty()) {
    // Red and blue add up side by side in one word: at most 16 x 16 blocks
    // of 255 stay within each half.
    uint32_t red_blue = 0, green = 0;
    for (int ky = 0; ky < factor_; ++ky) {
      const uint32_t* row = first + size_t(ky) * stride;
      for (int kx = 0; kx < factor_; ++kx) {
        const uint32_t p = row[kx];
        red_blue += p & 0x00FF00FFu;
        green += p & 0x0000FF00u;
      }
    }
    out[0] = by_sum_[red_blue >> 16];
    out[1] = by_sum_[green >> 8];
    out[2] = by_sum_[red_blue & 0xFFFFu];
    return;
  }
  const double wa = weight_ * (255 / 255.0);
  double acc[3] = {0, 0, 0};
  for (int ky = 0; ky < factor_; ++ky) {
    const uint32_t* row = first + size_t(ky) * stride;
    double h[3] = {0, 0, 0};
    for (int kx = 0; kx < factor_; ++kx) {
      const uint32_t p = row[kx];
      h[0] += int((p >> 16) & 0xFF) * wa;
      h[1] += int((p >> 8) & 0xFF) * wa;
      h[2] += int(p & 0xFF) * wa;
    }
    for (int c = 0; c < 3; ++c) acc[c] += double(float(h[c])) * weight_;
  }
  for (int c = 0; c < 3; ++c) out[c] = to_byte(acc[c] * unpremultiply_);
}

ImageSize fit_within(int width, int height, ImageSize box) {
  if (width <= 0 || height <= 0) return {0, 0};
  if (width <= box.width && height <= box.height) return {width, height};
  // The side that limits takes the box's length; the other follows the
  // proportions, rounded.
  double scale = std::min(double(box.width) / width, double(box.height) / height);
  int w = std::max(1, int(std::lround(width * scale)));
  int h = std::max(1, int(std::lround(height * scale)));
  return {std::min(w, box.width), std::min(h, box.height)};
}

}  // namespace pelbo
