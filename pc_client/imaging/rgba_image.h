// One picture type for the whole program: 8-bit RGBA pixels, rows top to
// bottom, `stride` bytes per row. Plain memory, no toolkit types, so the
// screen grab, the codecs, the resamplers and the window layer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelbo {

struct RgbaImage {
  int width = 0;
  int height = 0;
  size_t stride = 0;  // bytes per row, at least 4 * width
  std::vector<uint8_t> pixels;

  RgbaImage() = default;
  // A picture of the size, every pixel transparent black.
  RgbaImage(int w, int h)
      : width(w < 0 ? 0 : w),
        height(h < 0 ? 0 : h),
        stride(size_t(width) * 4),
        pixels(stride * size_t(height), 0) {}

  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* row(int y) { return pixels.data() + size_t(y) * stride; }
  const uint8_t* row(int y) const { return pixels.data() + size_t(y) * stride; }
  // The four bytes R, G, B, A of pixel (x, y).
  uint8_t* at(int x, int y) { return row(y) + size_t(x) * 4; }
  const uint8_t* at(int x, int y) const { return row(y) + size_t(x) * 4; }
};

}  // namespace pelbo
