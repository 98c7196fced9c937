#include <gtest/gtest.h>

#include <cstring>

#include "app_window/pages/raster.h"
#include "imaging/resample.h"

using namespace pelbo;

namespace {

// A picture with the shapes the pages draw: an arc with round ends, a line,
// a faded fill and a disc, over a grid.
void draw_shapes(Raster& r, double shift) {
  for (int i = 0; i < 4; ++i) r.rect(0, 10 + 20 * i, r.width(), 2, "#162033");
  r.round_arc(r.width() / 2.0, r.height() / 2.0, r.height() / 3.0, 9, 135, 135 + 200 * shift, "#00F2FE");
  FadeMask mask(r.width(), r.height(), 0.3);
  r.fill_faded({{0, 60 - 20 * shift}, {r.width() * 0.6, 20}, {r.width() * 0.6, r.height()}, {0, r.height()}}, mask,
               "#7C3AED");
  r.polyline({{0, 60 - 20 * shift}, {r.width() * 0.3, 35}, {r.width() * 0.6, 20}}, 4, "#7C3AED");
  r.disc(r.width() * 0.6, 20, 6, "#7C3AED");
}

bool same(const RgbaImage& a, const RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

TEST(Raster, ReducingBlockByBlockGivesTheBoxFiltersBytes) {
  for (int factor : {2, 3, 4}) {
    Raster r(60 * factor, 33 * factor, "#0F172A");
    draw_shapes(r, 0.7);
    const RgbaImage big = r.image();
    EXPECT_TRUE(same(r.reduce(factor), resize_box(big, 60, 33))) << factor;
  }
  // Every level of every channel, in blocks of any mix: noise, for the
  // factors the table serves. (A factor it does not serve, 6, can round an
  // exact half apart from the box filter once the compiler reorders either.)
  for (int factor : {2, 3, 4, 5}) {
    RgbaImage noise(90 * factor, 40 * factor);
    uint32_t seed = 12345u + static_cast<uint32_t>(factor);
    for (uint8_t& byte : noise.pixels) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(seed >> 24);
    }
    for (int y = 0; y < noise.height; ++y)
      for (int x = 0; x < noise.width; ++x) noise.at(x, y)[3] = 255;
    EXPECT_TRUE(same(Raster(noise).reduce(factor), resize_box(noise, 90, 40))) << factor;
  }
  // Sides that are not whole blocks take the box filter itself.
  Raster odd(61, 40, "#0F172A");
  draw_shapes(odd, 0.3);
  EXPECT_TRUE(same(odd.reduce(2), resize_box(odd.image(), 30, 20)));
}

TEST(Raster, AReducedPictureRedoesOnlyTheBlocksThatChanged) {
  ReducedPicture picture(3);
  Raster frame(120 * 3, 50 * 3, "#0F172A");
  draw_shapes(frame, 0.2);
  EXPECT_EQ(picture.update(frame), (PixelRect{0, 0, 120, 50}));  // the first frame: all of it
  EXPECT_TRUE(same(picture.image(), frame.reduce(3)));
  EXPECT_TRUE(picture.update(frame).empty());  // the same frame: nothing

  // A disc in one corner: only its blocks, and the same bytes as a whole
  // reduction of the new frame.
  frame.disc(12, 12, 6, "#EF4444");
  const PixelRect corner = picture.update(frame);
  EXPECT_FALSE(corner.empty());
  EXPECT_LE(corner.x + corner.width, 7);
  EXPECT_LE(corner.y + corner.height, 7);
  EXPECT_TRUE(same(picture.image(), frame.reduce(3)));

  // Shapes that moved everywhere, then a new size.
  Raster moved(120 * 3, 50 * 3, "#0F172A");
  draw_shapes(moved, 0.9);
  picture.update(moved);
  EXPECT_TRUE(same(picture.image(), moved.reduce(3)));
  Raster bigger(130 * 3, 50 * 3, "#0F172A");
  draw_shapes(bigger, 0.9);
  EXPECT_EQ(picture.update(bigger), (PixelRect{0, 0, 130, 50}));
  EXPECT_TRUE(same(picture.image(), bigger.reduce(3)));

  // A caller that says which rows may have changed: the rows outside are
  // passed over, the result is still the whole reduction's.
  Raster lower(130 * 3, 50 * 3, "#0F172A");
  draw_shapes(lower, 0.9);
  lower.rect(0, 100, 130 * 3, 20, "#EF4444");
  const PixelRect band = picture.update(lower, 100, 120);
  EXPECT_EQ(band, (PixelRect{0, 33, 130, 7}));
  EXPECT_TRUE(same(picture.image(), lower.reduce(3)));
}


TEST(Raster, ALineWithItsFadedAreaHasTheBytesOfTheFillAndTheLineDrawnInTurn) {
  // Lines that rise and fall steeply, start and end on whole pixels or not,
  // over a grid and over another series' line and fill; widths at the
  // scalings the charts use, and one too thin for the short way.
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1 << 24);
  };
  const int W = 400, H = 120;
  FadeMask mask(W, H, 0.3);
  for (int n = 0; n < 24; ++n) {
    const double width = n % 6 == 5 ? 2 : n % 2 ? 6 : 4;
    const double x0 = n % 4 == 3 ? 10.5 : n % 3 ? 0 : 17, x1 = n % 5 == 4 ? 391.25 : 392;
    std::vector<Points> lines(2);
    for (Points& line : lines)
      for (int i = 0; i < 30; ++i)
        line.emplace_back(x0 + (x1 - x0) * i / 29, width + (H - 2 * width) * (n % 2 && i % 7 < 2 ? next() : 0.5 + next() / 3));
    Raster both(W, H, "#111827"), apart(W, H, "#111827");
    for (Raster* r : {&both, &apart})
      for (int i = 0; i < 4; ++i) r->rect(0, 6 + 30 * i, W, 2, "#1F2937");
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string color = i ? "#22D3EE" : "#A855F7";
      both.area_line(lines[i], mask, width, color);
      Points area = lines[i];
      area.emplace_back(area.back().first, H);
      area.emplace_back(area.front().first, H);
      apart.fill_faded(area, mask, color);
      apart.polyline(lines[i], width, color);
    }
    size_t differ = 0;
    for (int y = 0; y < H; ++y)
      differ += std::memcmp(both.words() + y * both.stride_words(), apart.words() + y * apart.stride_words(), W * 4) != 0;
    EXPECT_EQ(differ, 0u) << "case " << n;
  }
}
