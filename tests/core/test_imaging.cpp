// Pictures: the resamplers, fitting into a box, the JPEG and PNG codecs and
// the Windows icon file.
#include <gtest/gtest.h>

#include "imaging/codec.h"
#include "imaging/ico.h"
#include "imaging/resample.h"
#include "support/windows_resources.h"

using namespace pelbo;

namespace {

RgbaImage filled(int w, int h, std::array<uint8_t, 4> rgba) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::copy(rgba.begin(), rgba.end(), image.at(x, y));
  return image;
}

std::array<uint8_t, 4> pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(Imaging, FitWithin) {
  struct Case {
    int w, h;
    ImageSize box;
    int want_w, want_h;
  } cases[] = {
      {3840, 2160, {800, 800}, 800, 450},  {1920, 1080, {1280, 720}, 1280, 720}, {1000, 3000, {1280, 720}, 240, 720},
      {640, 480, {1280, 720}, 640, 480},   {5000, 1, {100, 100}, 100, 1},
  };
  for (const Case& c : cases) {
    ImageSize got = fit_within(c.w, c.h, c.box);
    EXPECT_EQ(got.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(got.height, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(Imaging, ResamplersKeepFlatColoursAndSizes) {
  RgbaImage flat = filled(97, 61, {12, 200, 77, 255});
  for (auto resize : {resize_lanczos3, resize_box}) {
    for (ImageSize size : {ImageSize{40, 25}, ImageSize{1, 1}, ImageSize{150, 90}}) {
      RgbaImage out = resize(flat, size.width, size.height);
      ASSERT_EQ(out.width, size.width);
      ASSERT_EQ(out.height, size.height);
      EXPECT_EQ(pixel(out, out.width / 2, out.height / 2), (std::array<uint8_t, 4>{12, 200, 77, 255}));
      EXPECT_EQ(pixel(out, out.width - 1, 0), (std::array<uint8_t, 4>{12, 200, 77, 255}));
    }
  }
}

TEST(Imaging, ReductionWeights) {
  // Columns: opaque white, transparent black. A plain average would give grey.
  RgbaImage image(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; x += 2) std::fill(image.at(x, y), image.at(x, y) + 4, uint8_t(255));
  RgbaImage out = resize_box(image, 2, 1);
  EXPECT_EQ(pixel(out, 0, 0), (std::array<uint8_t, 4>{255, 255, 255, 128}));
  EXPECT_EQ(pixel(out, 1, 0), (std::array<uint8_t, 4>{255, 255, 255, 128}));

  // Lanczos-3 across a step, reduced 4x: the two pixels beside the edge hold
  // 255 times the kernel's weight share past it (16.5 and 238.5).
  RgbaImage step(64, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t v = x < 32 ? 0 : 255;
      uint8_t* p = step.at(x, y);
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  RgbaImage lz = resize_lanczos3(step, 16, 1);
  EXPECT_EQ(pixel(lz, 0, 0)[0], 0);
  EXPECT_EQ(pixel(lz, 15, 0)[0], 255);
  EXPECT_EQ(pixel(lz, 7, 0)[0], 17);
  EXPECT_EQ(pixel(lz, 8, 0)[0], 238);
}

TEST(Imaging, JpegRoundTripDropsAlpha) {
  RgbaImage image = filled(33, 17, {250, 10, 10, 0});
  std::string bytes = encode_jpeg(image, 85);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  auto back = decode_jpeg(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 33);
  EXPECT_EQ(back->height, 17);
  auto p = pixel(*back, 16, 8);
  EXPECT_NEAR(p[0], 250, 8);
  EXPECT_NEAR(p[1], 10, 8);
  EXPECT_EQ(p[3], 255);
  EXPECT_THROW(encode_jpeg(RgbaImage(), 80), std::runtime_error);
}

TEST(Imaging, PngRoundTripIsExact) {
  RgbaImage image(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = uint8_t(x * 50), p[1] = uint8_t(y * 100), p[2] = 7, p[3] = uint8_t(x * 60);
    }
  auto back = decode_png(encode_png(image));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->pixels, image.pixels);
}

TEST(Imaging, DecodersRejectBadData) {
  std::string png = encode_png(filled(8, 8, {1, 2, 3, 4}));
  std::string jpeg = encode_jpeg(filled(8, 8, {1, 2, 3, 4}), 80);
  for (std::string_view bad : {std::string_view(""), std::string_view("not a picture"),
                               std::string_view(png).substr(0, png.size() / 2)})
    EXPECT_FALSE(decode_png(bad).has_value());
  for (std::string_view bad : {std::string_view(""), std::string_view("\xFF\xD8 nope"), std::string_view(png),
                               std::string_view(jpeg).substr(0, 20)})
    EXPECT_FALSE(decode_jpeg(bad).has_value());
}

TEST(Imaging, IconFileHoldsEverySizeExactly) {
  // A picture with an opaque, a half-transparent and a transparent corner:
  // bitmaps store rows bottom to top and a mask bit for transparent pixels.
  auto picture = [](int px) {
    RgbaImage image = filled(px, px, {10, 200, 30, 255});
    std::copy_n(std::array<uint8_t, 4>{250, 5, 9, 128}.begin(), 4, image.at(px - 1, 0));
    std::copy_n(std::array<uint8_t, 4>{0, 0, 0, 0}.begin(), 4, image.at(0, px - 1));
    return image;
  };
  const std::vector<int> sizes = {16, 24, 32, 48, 64, 256};
  std::vector<RgbaImage> pictures;
  for (int px : sizes) pictures.push_back(picture(px));
  const std::string ico = encode_ico(pictures);
  const auto back = pelbo::testing::read_ico(ico);
  ASSERT_EQ(back.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(back[i].width, sizes[i]);
    EXPECT_EQ(back[i].png, sizes[i] == 256) << sizes[i];
    EXPECT_EQ(back[i].picture.pixels, pictures[i].pixels) << sizes[i];
  }
  // The 16-pixel bitmap's mask: its first row (the picture's bottom row)
  // starts with the transparent pixel.
  const size_t bitmap16 = 6 + 16 * sizes.size();
  const size_t mask16 = bitmap16 + 40 + 16 * 16 * 4;
  EXPECT_EQ(uint8_t(ico[mask16]), 0x80);
  EXPECT_EQ(uint8_t(ico[mask16 + 4]), 0x00);  // the next row: all opaque

  EXPECT_THROW(encode_ico({}), std::invalid_argument);
  EXPECT_THROW(encode_ico({filled(257, 257, {0, 0, 0, 255})}), std::invalid_argument);
}
