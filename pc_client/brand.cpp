#include "brand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/resample.h"
#include "platform/window_style.h"
#include "tk/draw.h"

namespace pelbo::brand {
namespace {

// The bolt's code point in this system's icon font.
char32_t bolt_code() { return platform::icon_font_remap("bolt").value_or(BOLT); }

// Lays `top` over `base` (same size, straight alpha).
void composite(RgbaImage& base, const RgbaImage& top) {
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      uint8_t* d = base.at(x, y);
      const uint8_t* s = top.at(x, y);
      double sa = s[3] / 255.0, da = d[3] / 255.0;
      double oa = sa + da * (1 - sa);
      if (oa <= 0) continue;
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / oa));
      d[3] = uint8_t(std::lround(oa * 255));
    }
  }
}

}  // namespace

std::string status_color(std::string_view state) {
  for (const auto& s : STATUS_COLORS)
    if (state == s.state) return s.color;
  return "#EF4444";
}

std::optional<std::string> icon_font_path() {
  for (const auto& file : platform::icon_font_files()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::optional<RgbaImage> glyph(char32_t code, int px, std::string_view color) {
  return glyph(code, px, color, icon_font_path());
}

std::optional<RgbaImage> glyph(char32_t code, int px, std::string_view color, const std::optional<std::string>& font) {
  if (!font || px <= 0) return std::nullopt;
  try {
    auto face = tk::GlyphFont::open(*font, px);
    if (!face) return std::nullopt;
    return face->centred(code, px, tk::parse_color(color));
  } catch (...) {
    return std::nullopt;
  }
}

RgbaImage logo_image(int px) { return logo_image(px, icon_font_path()); }

RgbaImage logo_image(int px, const std::optional<std::string>& font) {
  px = std::max(1, px);
  const int big = 4 * px;
  // The ramp: a top-to-bottom grey ramp turned 45 degrees clockwise and
  // scaled to big x big, so it rises toward the lower left corner. At
  // (u, v) of the result the unturned ramp reads at height v - u around its
  // centre. Beyond the turned square the ramp keeps its end values: filling
  // those corners with 0 would put purple wedges into the cyan corner.
  const tk::Rgba cyan = tk::parse_color(CYAN), purple = tk::parse_color(PURPLE);
  RgbaImage fill(big, big);
  for (int y = 0; y < big; ++y) {
    for (int x = 0; x < big; ++x) {
      double u = (x + 0.5) / big, v = (y + 0.5) / big;
      double ramp = std::clamp(std::floor((v - u + 0.5) * 256), 0.0, 255.0);
      double t = ramp / 255.0;
      uint8_t* p = fill.at(x, y);
      p[0] = uint8_t(std::lround((purple.r + (cyan.r - purple.r) * t) * 255));
      p[1] = uint8_t(std::lround((purple.g + (cyan.g - purple.g) * t) * 255));
      p[2] = uint8_t(std::lround((purple.b + (cyan.b - purple.b) * t) * 255));
      p[3] = 255;
    }
  }
  // The shape: the fill through a rounded square over the whole canvas.
  tk::Drawing mask(big, big, 1);
  mask.rounded_rect(0, 0, big, big, 0.26 * big, tk::Rgba{1, 1, 1, 1});
  RgbaImage shape = mask.big();
  for (int y = 0; y < big; ++y)
    for (int x = 0; x < big; ++x) fill.at(x, y)[3] = shape.at(x, y)[3];
  tk::Drawing canvas(big, big, 1);
  canvas.paste(fill, 0, 0);
  std::optional<RgbaImage> bolt = glyph(bolt_code(), static_cast<int>(0.62 * big), "#FFFFFF", font);
  if (bolt) {
    canvas.paste(*bolt, std::floor((big - bolt->width) / 2.0), std::floor((big - bolt->height) / 2.0));
  } else {
    const double pts[][2] = {{0.58, 0.14}, {0.3, 0.56}, {0.48, 0.56}, {0.42, 0.86}, {0.7, 0.44}, {0.52, 0.44}};
    std::vector<std::pair<double, double>> poly;
    for (const auto& p : pts) poly.emplace_back(p[0] * big, p[1] * big);
    canvas.polygon(poly, tk::Rgba{1, 1, 1, 1});
  }
  return resize_lanczos3(canvas.big(), px, px);
}

RgbaImage status_icon(std::string_view state, int px, const RgbaImage* logo) {
  px = std::max(1, px);
  RgbaImage base = logo && logo->width == px && logo->height == px ? *logo : logo_image(px);
  const double big = 4.0 * px, r = 0.22 * big, w = 0.06 * big, c = big - r - w - 1;
  tk::Drawing layer(4 * px, 4 * px, 1);
  layer.circle(c, c, r + w, tk::parse_color(BG));
  layer.circle(c, c, r, tk::parse_color(status_color(state)));
  composite(base, resize_lanczos3(layer.big(), px, px));
  return base;
}

}  // namespace pelbo::brand
