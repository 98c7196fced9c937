// Picture resizing written here: Lanczos-3 for photographs and screen grabs,
// a box filter for shapes drawn at 2-4x and reduced. Both work on
// premultiplied alpha, so transparent edges do not darken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/rgba_image.h"

namespace pelbo {

RgbaImage resize_lanczos3(const RgbaImage& src, int width, int height);
RgbaImage resize_box(const RgbaImage& src, int width, int height);

// The box reduction of an opaque picture by a whole factor, one output pixel
// at a time, from the factor x factor block of 0x00RRGGBB words (the way an
// opaque Cairo surface keeps its pixels) that it covers. For an odd factor or
// a power of two (the window's are 2 and 3) each pixel comes out exactly as
// resize_box computes it, so a picture reduced block by block, or only where
// it changed, equals the same picture reduced whole. For other factors the
// same sums are taken in floating point, and where a block's mean is exactly
// a half the two may round it apart, as the compiler orders the arithmetic.
class BoxBlocks {
 public:
  explicit BoxBlocks(int factor);
  int factor() const { return factor_; }
  // `first` is the block's top-left word; rows are `stride` words apart.
  void reduce(const uint32_t* first, size_t stride, uint8_t out[4]) const;

 private:
  int factor_;
  double weight_, unpremultiply_;
  uint8_t alpha_;
  std::vector<uint8_t> by_sum_;  // each channel's value by its block's sum, where that is exact
};

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The size of a width x height picture shrunk to fit inside `box`, keeping
// its proportions and never enlarging; each side at least 1.
ImageSize fit_within(int width, int height, ImageSize box);

}  // namespace pelbo
