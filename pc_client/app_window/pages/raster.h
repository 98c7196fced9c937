// An opaque picture drawn on with Cairo, for the pages' canvas widgets:
// they draw their shapes at 2 or 3 times the shown size and reduce the
// result by averaging each block of pixels, so arcs and lines come out
// smooth. Coordinates are in the big picture's pixels; angles in degrees,
// clockwise from 3 o'clock (image y grows downwards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/rgba_image.h"

namespace pelbo {

using Points = std::vector<std::pair<double, double>>;

// A vertical ramp for fills that fade out: one opacity per row, `top`
// (0..1) in the first row falling linearly to 0 in the last.
class FadeMask {
 public:
  FadeMask(int width, int height, double top);
  ~FadeMask();
  FadeMask(const FadeMask&) = delete;
  FadeMask& operator=(const FadeMask&) = delete;
  int width() const { return width_; }
  int height() const { return height_; }

  struct Surface;
  const Surface& surface() const { return *surface_; }

 private:
  int width_, height_;
  std::unique_ptr<Surface> surface_;
};

class Raster {
 public:
  // width x height pixels of `color` ("#rrggbb").
  Raster(int width, int height, const std::string& color);
  // A copy of an opaque picture.
  explicit Raster(const RgbaImage& picture);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  int width() const;
  int height() const;

  void rect(double x, double y, double w, double h, const std::string& color);
  void disc(double cx, double cy, double r, const std::string& color);
  // A stroke along the circle of radius r from angle a0 to a1, `width`
  // thick, with a disc of that diameter at each end (round ends).
  void round_arc(double cx, double cy, double r, double width, double a0, double a1, const std::string& color);
  // A line through the points with curved joints.
  void polyline(const Points& points, double width, const std::string& color);
  // Paints `color` inside the polygon through the fade mask (the mask is
  // laid over the whole picture from its top-left corner).
  void fill_faded(const Points& polygon, const FadeMask& mask, const std::string& color);
  // A line through the points from left to right with the faded fill under
  // it down to the bottom: the same pixels as fill_faded of that area and
  // then polyline, made faster where the line hides the fill's edge.
  void area_line(const Points& line, const FadeMask& mask, double width, const std::string& color);
  // Paints `color` inside the polygon.
  void fill(const Points& polygon, const std::string& color);

  // Takes the pixels of a picture of the same size (a picture made once,
  // such as a background, under each new frame): all rows, or the rows from
  // `first_row` up to `end_row`.
  void copy_from(const Raster& other, int first_row = 0, int end_row = 1 << 30);

  RgbaImage image() const;
  // Reduced `factor` times by averaging each factor x factor block.
  RgbaImage reduce(int factor) const;

  // The pixels as 0x00RRGGBB words, rows `stride_words()` apart.
  const uint32_t* words() const;
  size_t stride_words() const;

  struct Surface;

 private:
  std::unique_ptr<Surface> surface_;
};

// A part of a picture, in its pixels; empty when nothing is in it.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelRect&) const = default;
};

// The reduced picture of a widget that draws its frames `factor` times
// larger: each new frame is compared with the one before, block by block,
// and only the blocks that changed are averaged again, so a frame that moves
// a few pixels costs a few pixels. The result is the same as reducing each
// frame whole.
class ReducedPicture {
 public:
  explicit ReducedPicture(int factor);
  ~ReducedPicture();

  // Takes the next frame (its sides whole multiples of the factor); gives
  // the part of the reduced picture that changed: all of it for the first
  // frame or a new size, empty when nothing changed. A caller that knows
  // the frame's rows outside `first_row` up to `end_row` are those of the
  // last frame says so, and those are not looked at.
  PixelRect update(const Raster& frame, int first_row = 0, int end_row = 1 << 30);
  const RgbaImage& image() const { return image_; }
  // The next frame is reduced whole.
  void forget();
  int factor() const;

 private:
  struct Blocks;
  std::unique_ptr<Blocks> blocks_;
  std::vector<uint32_t> last_;  // the previous frame, packed rows
  int last_width_ = 0, last_height_ = 0;
  RgbaImage image_;
};

}  // namespace pelbo
