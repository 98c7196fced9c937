#include <gtest/gtest.h>
#include <tk.h>

#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/scaling.h"
#include "tk/button.h"
#include "tk/card.h"
#include "tk/label.h"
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
    // A photo holds the picture's pixels, its middle widened.
    std::string photo = kit.photo(look);
    EXPECT_EQ(tk.call({"image", "width", photo}), "150");
    EXPECT_EQ(tk.call({"image", "height", photo}), "54");
    EXPECT_EQ(tk.call({photo, "get", 75, 27}), "17 24 39");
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

// The widened image gives ttk exactly the pixels the drawn picture gave it:
// the picture's middle is one colour along each row and column, and each
// pixel of the image is the one that tiling the picture put there.
TEST(Style, AWidenedElementHasThePixelsOfThePictureTiled) {
  struct Case {
    ElementLook look;
    double scale;
    ElementMiddle middle;
  };
  const Case cases[] = {
      {{10, "#111827", "#1E293B", 1, "#070913"}, 1.0, WIDE_MIDDLE},   // a button
      {{16, "#0F172A", "#1E293B", 1, "#070913"}, 1.0, CARD_MIDDLE},   // a card
      {{16, "#0F172A", "#1E293B", 1, "#070913"}, 1.5, CARD_MIDDLE},   // a card at 150 %
      {{10, "#22D3EE", "", 0, "#0F172A"}, 1.25, WIDE_MIDDLE},         // no edge, 12.5 px corners
      {{0, "#0F172A", "#334155", 1, "#070913"}, 1.0, CARD_MIDDLE},    // square corners
      {{6, "#0F172A", "#334155", 0.5, "#070913"}, 2.0, WIDE_MIDDLE},  // a thin edge doubled
  };
  for (const Case& c : cases) {
    const NineSlice n = nine_slice(c.look.radius, c.look.edge.empty() ? 0 : c.look.edge_width, c.scale);
    const RgbaImage drawn = draw_element(c.look, c.scale);
    const int width = scaled(c.middle.width, c.scale), height = scaled(c.middle.height, c.scale);
    const RgbaImage wide = widen_middle(drawn, n.border, width, height);
    ASSERT_EQ(wide.width, 2 * n.border + std::max(width, n.side - 2 * n.border)) << c.look.radius;
    ASSERT_EQ(wide.height, 2 * n.border + std::max(height, n.side - 2 * n.border)) << c.look.radius;
    const int mid = n.side - 2 * n.border;
    auto tiled = [&](int at, int size) { return at < n.border ? at : at >= size - n.border ? at - size + n.side : n.border + (at - n.border) % mid; };
    int differ = 0;
    for (int y = 0; y < wide.height; ++y)
      for (int x = 0; x < wide.width; ++x)
        differ += !std::equal(wide.at(x, y), wide.at(x, y) + 4, drawn.at(tiled(x, wide.width), tiled(y, wide.height)));
    EXPECT_EQ(differ, 0) << "radius " << c.look.radius << " at " << c.scale;
  }
}

namespace {

// An image type that draws nothing and counts the draws asked of it, the
// size of the image it stands in for: each is a draw that ttk makes of an
// element's image (on Windows, a blit between two device contexts).
struct DrawCount {
  int width = 0, height = 0;
  int draws = 0;
};
DrawCount* draw_count = nullptr;

Tk_ImageType counting_image_type() {
  Tk_ImageType type{};
  type.name = const_cast<char*>("pelbocounting");
  type.createProc = [](Tcl_Interp*, CONST86 char*, int, Tcl_Obj* const*, CONST86 Tk_ImageType*, Tk_ImageMaster model,
                       ClientData* data) {
    *data = nullptr;
    Tk_ImageChanged(model, 0, 0, draw_count->width, draw_count->height, draw_count->width, draw_count->height);
    return TCL_OK;
  };
  type.getProc = [](Tk_Window, ClientData) -> ClientData { return nullptr; };
  type.displayProc = [](ClientData, Display*, Drawable, int, int, int, int, int, int) { ++draw_count->draws; };
  type.freeProc = [](ClientData, Display*) {};
  type.deleteProc = [](ClientData) {};
  return type;
}

}  // namespace

// A card or a button takes few draws, the same at any scale: a gauge card
// 24, the chart card 48, a sidebar button 20 (with the drawn picture's
// 32-pixel middle: 81, 230 and 35 at 100 %; 132, 429 and 50 at 150 %).
TEST(Style, AnElementIsDrawnInFewTiles) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    static Tk_ImageType type = counting_image_type();
    Tk_CreateImageType(&type);
    struct Case {
      const char* what;
      double radius, scale;
      ElementMiddle middle;
      int width, height;  // logical pixels
      int most;
    };
    const Case cases[] = {
        {"a gauge card", 16, 1.0, CARD_MIDDLE, 230, 175, 24},    {"a gauge card at 150 %", 16, 1.5, CARD_MIDDLE, 230, 175, 24},
        {"the chart card", 16, 1.0, CARD_MIDDLE, 690, 205, 48},  {"the chart card at 150 %", 16, 1.5, CARD_MIDDLE, 690, 205, 48},
        {"a sidebar button", 10, 1.0, WIDE_MIDDLE, 182, 40, 20}, {"a sidebar button at 150 %", 10, 1.5, WIDE_MIDDLE, 182, 40, 20},
    };
    int n = 0;
    for (const Case& c : cases) {
      StyleKit kit(tk, c.scale);
      ElementLook look{c.radius, "#0F172A", "#1E293B", 1, "#070913"};
      const std::string photo = kit.photo(look, c.middle);
      DrawCount count{std::stoi(tk.call({"image", "width", photo})), std::stoi(tk.call({"image", "height", photo}))};
      draw_count = &count;
      const std::string name = "counted" + std::to_string(++n);
      tk.call({"image", "create", "pelbocounting", name});
      const NineSlice slice = nine_slice(c.radius, 1, c.scale);
      tk.call({"ttk::style", "element", "create", name + ".tile", "image", name, "-border", slice.border, "-sticky", "nsew"});
      tk.call({"ttk::style", "layout", name + ".TFrame", list({name + ".tile", "-sticky", "nsew"})});
      const std::string frame = "." + name;
      tk.call({"ttk::frame", frame, "-style", name + ".TFrame", "-width", kit.px(c.width), "-height", kit.px(c.height)});
      tk.call({"place", frame, "-x", 0, "-y", 0});
      tk.call({"update"});
      count.draws = 0;
      tk.call({"event", "generate", frame, "<Expose>"});
      tk.call({"update"});
      EXPECT_GT(count.draws, 0) << c.what;
      EXPECT_LE(count.draws, c.most) << c.what;
      tk.call({"destroy", frame});
      draw_count = nullptr;
    }
  });
}

// A style made while widgets are shown redraws none of them and lays none
// of them out again; starting a kit (the theme set again) still reaches
// every widget.
TEST(Style, MakingAStyleRedrawsNoWidgetAlreadyShown) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    static Tk_ImageType type = counting_image_type();
    Tk_CreateImageType(&type);
    StyleKit kit(tk, 1.0);
    DrawCount count{54, 54};
    draw_count = &count;
    tk.call({"image", "create", "pelbocounting", "shown"});
    tk.call({"ttk::style", "element", "create", "Shown.tile", "image", "shown", "-border", 11, "-sticky", "nsew"});
    tk.call({"ttk::style", "layout", "Shown.TFrame", list({"Shown.tile", "-sticky", "nsew"})});
    tk.call({"ttk::frame", ".shown", "-style", "Shown.TFrame", "-width", 200, "-height", 100});
    tk.call({"place", ".shown", "-x", 0, "-y", 0});
    int heard = 0;
    tk.call({"bind", ".shown", "<<ThemeChanged>>", tk.command([&](const std::vector<std::string>&) { ++heard; })});
    tk.call({"update"});
    ASSERT_GT(count.draws, 0);
    count.draws = 0;
    heard = 0;

    // New looks: a button, a card, a filled label, each a new style.
    Button button(kit, ".", "Play", {},
                  ButtonLook{.fill = "#0F172A", .hover = "#1E293B", .text = "#E2E8F0", .outside = "#070913", .font = "TkDefaultFont"});
    Card card(kit, ".", CardLook{.fill = "#0F172A", .outside = "#070913", .edge = "#1E293B"});
    Label label(kit, ".", "Online",
                LabelLook{.text_color = "#22C55E", .background = "#070913", .font = "TkDefaultFont", .fill = "#0F172A"});
    label.set_color("#F59E0B");
    tk.call({"update"});
    EXPECT_EQ(count.draws, 0);
    EXPECT_EQ(heard, 0);

    StyleKit again(tk, 1.0);
    tk.call({"update"});
    EXPECT_EQ(heard, 1);
    EXPECT_GT(count.draws, 0);
    tk.call({"destroy", ".shown"});
    draw_count = nullptr;
  });
}
