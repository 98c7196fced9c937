// Shapes drawn with Cairo into an RgbaImage, larger than shown and reduced,
// so that every curve of the window is antialiased (Tk's canvas draws lines
// and ovals without). Also the icon-font glyphs (FreeType through Cairo) and
// the hand-over of a picture to a Tk photo image.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/rgba_image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace pelbo::tk {

class Interp;

// A colour with alpha, each channel 0..1.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};
// "#rrggbb" (alpha 1); "" or "transparent" give alpha 0.
Rgba parse_color(std::string_view hex);

// A canvas of width x height final pixels, drawn at `factor` times the size.
// Coordinates and lengths are in final pixels.
class Drawing {
 public:
  Drawing(int width, int height, int factor);
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  void clear(Rgba color);
  // A rounded rectangle; `edge_width` pixels of `edge` inside its outline.
  void rounded_rect(double x, double y, double w, double h, double radius, std::optional<Rgba> fill,
                    std::optional<Rgba> edge = std::nullopt, double edge_width = 1);
  void circle(double cx, double cy, double r, Rgba fill);
  void ring(double cx, double cy, double r, double width, Rgba color);
  void polygon(const std::vector<std::pair<double, double>>& points, Rgba fill);
  // Paints `picture` (final pixels) with its top-left corner at (x, y).
  void paste(const RgbaImage& picture, double x, double y);
  // Paints `picture` unscaled at (x, y) of the big canvas.
  void paste_big(const RgbaImage& picture, double x, double y);
  int big_width() const { return width_ * factor_; }

  // The drawing at its big size, straight alpha.
  RgbaImage big() const;
  // Reduced to the final size: box filter, or Lanczos-3.
  RgbaImage reduce(bool lanczos = false) const;

 private:
  int width_, height_, factor_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// An icon font file opened at one pixel size.
class GlyphFont {
 public:
  // None when the file cannot be read as a font.
  static std::shared_ptr<GlyphFont> open(const std::string& path, int px);
  ~GlyphFont();
  GlyphFont(const GlyphFont&) = delete;
  GlyphFont& operator=(const GlyphFont&) = delete;

  bool has(char32_t code) const;
  // The character drawn in `color` with its inked box centred on a
  // transparent px x px picture; none when the font lacks it.
  std::optional<RgbaImage> centred(char32_t code, int px, Rgba color) const;

 private:
  GlyphFont() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes a Tk photo image holding the picture and gives its name.
std::string make_photo(Interp& tk, const RgbaImage& picture);
// Replaces the picture of an existing photo image; nothing once the main
// window has closed.
void put_photo(Interp& tk, const std::string& photo, const RgbaImage& picture);
// The picture a photo image holds. Throws TclError for no such photo.
RgbaImage read_photo(Interp& tk, const std::string& photo);
// Writes the part (x, y, width, height) of an opaque picture into the same
// place of a photo image that shows that picture's earlier state; the rest of
// the photo stays, and only that part is drawn again on the screen; nothing
// once the main window has closed.
void put_photo_part(Interp& tk, const std::string& photo, const RgbaImage& picture, int x, int y, int width,
                    int height);

}  // namespace pelbo::tk
