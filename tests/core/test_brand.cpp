#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "brand.h"
#include "support/require.h"
#include "tk/draw.h"

using namespace pelbo;

namespace {

const char* MATERIAL = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The distance of a pixel's colour from "#rrggbb", largest channel.
int distance(const uint8_t* p, const char* hex) {
  tk::Rgba c = tk::parse_color(hex);
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(p[i] - int(std::lround((&c.r)[i] * 255))));
  return d;
}

}  // namespace

TEST(Brand, LogoSizesCornersAndGradient) {
  for (int px : {16, 256}) {
    RgbaImage logo = brand::logo_image(px, std::nullopt);
    ASSERT_EQ(logo.width, px);
    ASSERT_EQ(logo.height, px);
    EXPECT_EQ(logo.at(0, 0)[3], 0) << px;           // transparent outside the rounded square
    EXPECT_EQ(logo.at(px - 1, px - 1)[3], 0) << px;
    EXPECT_EQ(logo.at(px / 2, px / 2)[3], 255) << px;  // opaque centre
    // The ramp runs from purple at the upper right to cyan at the lower left.
    const uint8_t* low_left = logo.at(px * 2 / 10, px * 8 / 10);
    const uint8_t* up_right = logo.at(px * 8 / 10, px * 2 / 10);
    EXPECT_LE(distance(low_left, brand::CYAN), 12) << px;
    EXPECT_LE(distance(up_right, brand::PURPLE), 12) << px;
  }
}

TEST(Brand, BoltIsThePolygonWithoutAFontAndTheGlyphWithOne) {
  PELBO_REQUIRE(std::filesystem::exists(MATERIAL), "the Material Icons font (fonts-material-design-icons-iconfont)");
  RgbaImage polygon = brand::logo_image(64, std::nullopt);
  RgbaImage glyph = brand::logo_image(64, std::string(MATERIAL));
  // Both draw a white bolt through the middle, differently shaped.
  EXPECT_LE(distance(polygon.at(32, 32), "#FFFFFF"), 20);
  EXPECT_NE(polygon.pixels, glyph.pixels);
  EXPECT_TRUE(brand::glyph(0xEA0B, 32, "#FFFFFF", std::string(MATERIAL)));
  EXPECT_FALSE(brand::glyph(0xEA0B, 32, "#FFFFFF", std::nullopt));
  EXPECT_FALSE(brand::glyph(0xEA0B, 32, "#FFFFFF", std::string("/nonexistent/font.ttf")));
  EXPECT_FALSE(brand::glyph(0x4E00, 32, "#FFFFFF", std::string(MATERIAL)));  // a character the font lacks
  // The glyph's ink is centred in its square.
  auto g = brand::glyph(0xEA0B, 40, "#FFFFFF", std::string(MATERIAL));
  ASSERT_TRUE(g);
  int top = -1, bottom = -1, left = 40, right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (g->at(x, y)[3] > 128) {
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_LE(std::abs(top - (39 - bottom)), 2);
  EXPECT_LE(std::abs(left - (39 - right)), 2);
}

TEST(Brand, StatusDots) {
  RgbaImage logo = brand::logo_image(64, std::nullopt);
  const std::pair<const char*, const char*> cases[] = {
      {"online", "#10B981"}, {"connecting", "#F59E0B"}, {"offline", "#EF4444"}, {"stopped", "#EF4444"}};
  for (const auto& [state, color] : cases) {
    RgbaImage icon = brand::status_icon(state, 64, &logo);
    ASSERT_EQ(icon.width, 64);
    // The dot's centre: big 256, r 56.32, w 15.36, c = 256 - r - w - 1.
    int c = int((256 - 56.32 - 15.36 - 1) / 4);
    EXPECT_LE(distance(icon.at(c, c), color), 6) << state;
    // Its dark ring touches the right and bottom edges.
    EXPECT_LE(distance(icon.at(c, 62), brand::BG), 12) << state;
  }
  // A logo of another size is drawn anew at the asked size.
  RgbaImage small = brand::status_icon("online", 16, &logo);
  EXPECT_EQ(small.width, 16);
  EXPECT_EQ(small.height, 16);
}
