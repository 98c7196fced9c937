#include "tk/draw.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "imaging/resample.h"
#include "tk/color.h"
#include "tk/interp.h"

namespace pelbo::tk {
namespace {

void set_source(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Cairo's premultiplied native-endian ARGB words as straight RGBA bytes.
RgbaImage from_surface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  RgbaImage out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t word;
      std::memcpy(&word, data + size_t(y) * stride + size_t(x) * 4, 4);
      uint8_t a = uint8_t(word >> 24);
      uint8_t* p = out.at(x, y);
      p[3] = a;
      if (a == 0) continue;
      auto un = [a](uint32_t v) { return uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
      p[0] = un((word >> 16) & 0xFF);
      p[1] = un((word >> 8) & 0xFF);
      p[2] = un(word & 0xFF);
    }
  }
  return out;
}

void rounded_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::max(0.0, std::min(r, std::min(w, h) / 2));
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

}  // namespace

Rgba parse_color(std::string_view hex) {
  if (hex.empty() || hex == "transparent") return {0, 0, 0, 0};
  Rgb c = _rgb(hex);
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, 1};
}

Drawing::Drawing(int width, int height, int factor)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      factor_(std::max(1, factor)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_ * factor_, height_ * factor_)),
      cr_(cairo_create(surface_)) {
  cairo_scale(cr_, factor_, factor_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_BEST);
}

Drawing::~Drawing() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Drawing::clear(Rgba color) {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  set_source(cr_, color);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Drawing::rounded_rect(double x, double y, double w, double h, double radius, std::optional<Rgba> fill,
                           std::optional<Rgba> edge, double edge_width) {
  if (edge && edge_width > 0) {
    // The edge is the ring between the outline and the outline moved in.
    rounded_path(cr_, x, y, w, h, radius);
    if (fill) {
      set_source(cr_, *edge);
      cairo_fill(cr_);
      rounded_path(cr_, x + edge_width, y + edge_width, w - 2 * edge_width, h - 2 * edge_width,
                   std::max(0.0, radius - edge_width));
      cairo_save(cr_);
      cairo_set_operator(cr_, fill->a < 1 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
      set_source(cr_, *fill);
      cairo_fill(cr_);
      cairo_restore(cr_);
    } else {
      rounded_path(cr_, x + edge_width, y + edge_width, w - 2 * edge_width, h - 2 * edge_width,
                   std::max(0.0, radius - edge_width));
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
      set_source(cr_, *edge);
      cairo_fill(cr_);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    }
    return;
  }
  if (!fill) return;
  rounded_path(cr_, x, y, w, h, radius);
  set_source(cr_, *fill);
  cairo_fill(cr_);
}

void Drawing::circle(double cx, double cy, double r, Rgba fill) {
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, cx, cy, std::max(0.0, r), 0, 2 * std::numbers::pi);
  set_source(cr_, fill);
  cairo_fill(cr_);
}

void Drawing::ring(double cx, double cy, double r, double width, Rgba color) {
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, cx, cy, std::max(0.0, r - width / 2), 0, 2 * std::numbers::pi);
  cairo_set_line_width(cr_, width);
  set_source(cr_, color);
  cairo_stroke(cr_);
}

void Drawing::polygon(const std::vector<std::pair<double, double>>& points, Rgba fill) {
  if (points.empty()) return;
  cairo_move_to(cr_, points[0].first, points[0].second);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].first, points[i].second);
  cairo_close_path(cr_);
  set_source(cr_, fill);
  cairo_fill(cr_);
}

void Drawing::paste_big(const RgbaImage& picture, double x, double y) {
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  paste(picture, x, y);
  cairo_restore(cr_);
}

void Drawing::paste(const RgbaImage& picture, double x, double y) {
  if (picture.empty()) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int py = 0; py < picture.height; ++py) {
    for (int px = 0; px < picture.width; ++px) {
      const uint8_t* p = picture.at(px, py);
      uint32_t a = p[3];
      uint32_t word = (a << 24) | ((p[0] * a + 127) / 255) << 16 | ((p[1] * a + 127) / 255) << 8 | ((p[2] * a + 127) / 255);
      std::memcpy(data + size_t(py) * stride + size_t(px) * 4, &word, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_set_source_surface(cr_, s, x, y);
  cairo_paint(cr_);
  cairo_surface_destroy(s);
}

RgbaImage Drawing::big() const { return from_surface(surface_); }

RgbaImage Drawing::reduce(bool lanczos) const {
  RgbaImage b = big();
  if (factor_ == 1) return b;
  return lanczos ? resize_lanczos3(b, width_, height_) : resize_box(b, width_, height_);
}

struct GlyphFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairo_face = nullptr;
  int px = 0;
  ~Impl() {
    if (cairo_face) cairo_font_face_destroy(cairo_face);  // its destroy hook frees the face and library
    else {
      if (face) FT_Done_Face(face);
      if (library) FT_Done_FreeType(library);
    }
  }
};

namespace {
struct FtOwner {
  FT_Library library;
  FT_Face face;
};
cairo_user_data_key_t g_ft_key;
void release_ft(void* data) {
  auto* owner = static_cast<FtOwner*>(data);
  FT_Done_Face(owner->face);
  FT_Done_FreeType(owner->library);
  delete owner;
}
}  // namespace

std::shared_ptr<GlyphFont> GlyphFont::open(const std::string& path, int px) {
  std::shared_ptr<GlyphFont> font(new GlyphFont());
  font->impl_ = std::make_unique<Impl>();
  Impl& impl = *font->impl_;
  impl.px = px;
  if (FT_Init_FreeType(&impl.library) != 0) {
    impl.library = nullptr;
    return nullptr;
  }
  if (FT_New_Face(impl.library, path.c_str(), 0, &impl.face) != 0) {
    impl.face = nullptr;
    return nullptr;
  }
  impl.cairo_face = cairo_ft_font_face_create_for_ft_face(impl.face, 0);
  if (cairo_font_face_set_user_data(impl.cairo_face, &g_ft_key, new FtOwner{impl.library, impl.face}, &release_ft) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(impl.cairo_face);
    impl.cairo_face = nullptr;
    return nullptr;
  }
  return font;
}

GlyphFont::~GlyphFont() = default;

bool GlyphFont::has(char32_t code) const { return FT_Get_Char_Index(impl_->face, code) != 0; }

std::optional<RgbaImage> GlyphFont::centred(char32_t code, int px, Rgba color) const {
  unsigned index = FT_Get_Char_Index(impl_->face, code);
  if (index == 0 || px <= 0) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, impl_->cairo_face);
  cairo_set_font_size(cr, px);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_glyph_t glyph{index, 0, 0};
  cairo_text_extents_t ink;
  cairo_glyph_extents(cr, &glyph, 1, &ink);
  glyph.x = (px - ink.width) / 2 - ink.x_bearing;
  glyph.y = (px - ink.height) / 2 - ink.y_bearing;
  set_source(cr, color);
  cairo_show_glyphs(cr, &glyph, 1);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  RgbaImage out = from_surface(surface);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!ok) return std::nullopt;
  return out;
}

namespace {

// Writes the part (x, y, width, height) of the picture into the same place of
// the photo. Once the main window has closed (a late redraw while the program
// quits) Tk's image table is gone with it and there is nothing left to draw
// on: nothing is written then. `blank` clears the photo first.
// `opaque` says that every pixel of the part has full alpha: the toolkit then
// takes the part as one valid rectangle instead of working out which of its
// pixels show, row by row.
void put_block(Interp& tk, const std::string& photo, const RgbaImage& picture, int x, int y, int width, int height,
               bool blank, bool opaque = false) {
  if (Tk_MainWindow(tk.raw()) == nullptr) return;
  Tk_PhotoHandle handle = Tk_FindPhoto(tk.raw(), photo.c_str());
  if (!handle) throw TclError("No photo image named " + photo + ".");
  if (blank) tk.call({photo, "blank"});
  if (width <= 0 || height <= 0) return;
  Tk_PhotoImageBlock block;
  block.pixelPtr = const_cast<unsigned char*>(picture.at(x, y));
  block.width = width;
  block.height = height;
  block.pitch = static_cast<int>(picture.stride);
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = opaque ? 4 : 3;  // an offset outside the pixel: no alpha
  if (Tk_PhotoPutBlock(tk.raw(), handle, &block, x, y, width, height, TK_PHOTO_COMPOSITE_SET) != TCL_OK)
    throw TclError("The picture could not be put into " + photo + ".");
}

}  // namespace

void put_photo(Interp& tk, const std::string& photo, const RgbaImage& picture) {
  put_block(tk, photo, picture, 0, 0, picture.width, picture.height, true);
}

RgbaImage read_photo(Interp& tk, const std::string& photo) {
  Tk_PhotoHandle handle = Tk_FindPhoto(tk.raw(), photo.c_str());
  if (!handle) throw TclError("No photo image named " + photo + ".");
  Tk_PhotoImageBlock block;
  Tk_PhotoGetImage(handle, &block);
  RgbaImage out(block.width, block.height);
  const int alpha = block.offset[3];
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* src = block.pixelPtr + size_t(y) * size_t(block.pitch);
    for (int x = 0; x < out.width; ++x, src += block.pixelSize) {
      uint8_t* px = out.at(x, y);
      for (int c = 0; c < 3; ++c) px[c] = src[block.offset[c]];
      // Tk's blocks carry alpha at offset[3]; one that lies outside the
      // pixel means an opaque picture.
      px[3] = alpha >= 0 && alpha < block.pixelSize ? src[alpha] : 255;
    }
  }
  return out;
}

void put_photo_part(Interp& tk, const std::string& photo, const RgbaImage& picture, int x, int y, int width,
                    int height) {
  x = std::max(0, x), y = std::max(0, y);
  width = std::min(width, picture.width - x), height = std::min(height, picture.height - y);
  if (width <= 0 || height <= 0) return;
  put_block(tk, photo, picture, x, y, width, height, false, true);
}

std::string make_photo(Interp& tk, const RgbaImage& picture) {
  std::string name = tk.call({"image", "create", "photo", "-width", picture.width, "-height", picture.height});
  put_photo(tk, name, picture);
  return name;
}

}  // namespace pelbo::tk
