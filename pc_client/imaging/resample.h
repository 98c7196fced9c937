// Picture resizing written here: Lanczos-3 for photographs and screen grabs,
// a box filter for shapes drawn at 2-4x and reduced. Both work on
// premultiplied alpha, so transparent edges do not darken.
#pragma once

#include "imaging/rgba_image.h"

namespace pelbo {

RgbaImage resize_lanczos3(const RgbaImage& src, int width, int height);
RgbaImage resize_box(const RgbaImage& src, int width, int height);

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The size of a width x height picture shrunk to fit inside `box`, keeping
// its proportions and never enlarging; each side at least 1.
ImageSize fit_within(int width, int height, ImageSize box);

}  // namespace pelbo
