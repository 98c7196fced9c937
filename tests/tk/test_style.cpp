#include <gtest/gtest.h>

#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/scaling.h"
#include "tk/style.h"

using namespace pelbo;
using namespace pelbo::tk;

TEST(Style, NineSliceGeometry) {
  struct Case {
    double radius, edge, scale;
    NineSlice out;
  };
  const Case cases[] = {
      {10, 1, 1.0, {54, 11, 10, 1}},   // a button
      {16, 1, 1.25, {74, 21, 20, 1}},  // a card at 125 %
      {10, 1, 1.25, {58, 13, 12, 1}},  // 12.5 goes to the even 12
      {10, 0, 1.5, {64, 16, 15, 0}},   // no edge
      {0, 1, 1.0, {36, 2, 0, 1}},       // square corners keep the edge unstretched
      {2, 0.5, 2.0, {42, 5, 4, 1}},    // an edge is at least one pixel
  };
  for (const auto& c : cases) EXPECT_EQ(nine_slice(c.radius, c.edge, c.scale), c.out) << c.radius << " " << c.scale;
}

TEST(Style, ElementKeys) {
  ElementLook a{10, "#111827", "#1E293B", 1, "#070913"};
  ElementLook b = a;
  EXPECT_EQ(element_key(a, 1.0), element_key(b, 1.0));
  for (auto change : std::vector<std::function<void(ElementLook&)>>{
           [](ElementLook& l) { l.fill = "#0F172A"; }, [](ElementLook& l) { l.edge = ""; },
           [](ElementLook& l) { l.outside = "#0F172A"; }, [](ElementLook& l) { l.radius = 16; }}) {
    ElementLook c = a;
    change(c);
    EXPECT_NE(element_key(c, 1.0), element_key(a, 1.0));
  }
  EXPECT_NE(element_key(a, 1.0), element_key(a, 1.5));
  // No fill draws the outside colour: the same picture, the same key.
  ElementLook ghost{10, "", "", 0, "#070913"}, filled{10, "#070913", "", 0, "#070913"};
  EXPECT_EQ(element_key(ghost, 1.0), element_key(filled, 1.0));
}

TEST(Style, ElementPictureCornerCentreAndArc) {
  ElementLook look{10, "#0F172A", "", 0, "#070913"};
  RgbaImage img = draw_element(look, 1.0);
  ASSERT_EQ(img.width, 54);
  auto rgb = [&](int x, int y) {
    const uint8_t* p = img.at(x, y);
    return std::tuple{int(p[0]), int(p[1]), int(p[2]), int(p[3])};
  };
  EXPECT_EQ(rgb(0, 0), std::tuple(7, 9, 19, 255));       // the outside colour, opaque
  EXPECT_EQ(rgb(27, 27), std::tuple(15, 23, 42, 255));   // the fill
  // Along the corner's arc the colour passes through blends.
  int blended = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      if (int b = std::get<2>(rgb(x, y)); b > 20 && b < 41) ++blended;
  EXPECT_GE(blended, 6);
}

TEST(Style, ScaleFromDpi) {
  EXPECT_EQ(scale_from_dpi(96, true), 1.0);
  EXPECT_EQ(scale_from_dpi(100, true), 1.0);  // Xvfb
  EXPECT_EQ(scale_from_dpi(120, true), 1.25);
  EXPECT_EQ(scale_from_dpi(144, false), 1.5);
  EXPECT_EQ(scale_from_dpi(110, false), 110 / 96.0);
  EXPECT_EQ(scale_from_dpi(0, true), 1.0);
}

TEST(Style, ImagesAndStylesAreMadeOncePerKey) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    StyleKit kit(tk, 1.0);
    ElementLook look{10, "#111827", "#1E293B", 1, "#070913"};
    EXPECT_EQ(kit.photo(look), kit.photo(look));
    StateLooks looks{look};
    EXPECT_EQ(kit.element(looks), kit.element(looks));
    int made = 0;
    auto make = [&](const std::string&) { ++made; };
    EXPECT_EQ(kit.style("k", "TFrame", make), kit.style("k", "TFrame", make));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(kit.disc(10, "#ffffff"), kit.disc(10, "#ffffff"));
    EXPECT_NE(kit.disc(10, "#ffffff"), kit.disc(12, "#ffffff"));
    // A photo holds the picture's pixels.
    std::string photo = kit.photo(look);
    EXPECT_EQ(tk.call({"image", "width", photo}), "54");
    EXPECT_EQ(tk.call({photo, "get", 27, 27}), "17 24 39");
  });
}

// A picture put into a photo after the main window has closed (a late
// redraw while the program quits) is dropped: Tk has no image table then.
TEST(Style, APictureForAPhotoAfterTheWindowClosedIsDropped) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    RgbaImage picture(4, 4);
    const std::string photo = make_photo(tk, picture);
    tk.call({"destroy", "."});
    put_photo(tk, photo, picture);
  });
}

// An opaque picture's part goes into its place in the photo whole and
// opaque, and nothing else of the photo changes.
TEST(Style, APartOfAnOpaquePictureReplacesThatPartOfThePhoto) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    auto picture = [](int shade) {
      RgbaImage p(6, 5);
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          uint8_t* q = p.at(x, y);
          q[0] = static_cast<uint8_t>(shade + x), q[1] = static_cast<uint8_t>(shade + y), q[2] = 7, q[3] = 255;
        }
      return p;
    };
    const RgbaImage before = picture(10), after = picture(100);
    const std::string photo = make_photo(tk, before);
    put_photo_part(tk, photo, after, 2, 1, 3, 2);
    const RgbaImage got = read_photo(tk, photo);
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x) {
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        const RgbaImage& want = inside ? after : before;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got.at(x, y)[c], want.at(x, y)[c]) << x << "," << y << " " << c;
      }
    EXPECT_EQ(tk.call({photo, "transparency", "get", 3, 2}), "0");
  });
}
