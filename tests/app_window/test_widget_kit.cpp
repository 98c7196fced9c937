#include <gtest/gtest.h>

#include <set>

#include "app_window/widget_kit.h"
#include "platform/screen.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/draw.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::with_interp;

namespace {

struct Grabbed {
  RgbaImage image;
  std::tuple<int, int, int> at(int x, int y) const {
    const uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2]};
  }
};

// The widget's pixels as the X server shows them.
Grabbed grab(tk::Interp& tk, const std::string& widget) {
  for (int i = 0; i < 3; ++i) tk.call({"update"});
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", widget})), std::stoi(tk.call({"winfo", "rooty", widget})),
                      std::stoi(tk.call({"winfo", "width", widget})), std::stoi(tk.call({"winfo", "height", widget}))};
  Grabbed g;
  std::string error = platform::system_screen().grab(area, g.image);
  EXPECT_EQ(error, "");
  return g;
}

std::tuple<int, int, int> rgb(const char* hex) {
  Rgb c = _rgb(hex);
  return {c.r, c.g, c.b};
}

}  // namespace

TEST(WidgetKit, SizesAndButtonKinds) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    WidgetKit k125(tk, 1.25);
    EXPECT_EQ(k125.px(10), 12);  // 12.5 goes to the even 12
    WidgetKit k150(tk, 1.5);
    EXPECT_EQ(k150.px(10), 15);
    struct Kind {
      const char* kind;
      ButtonStyle style;
    };
    const Kind kinds[] = {
        {"primary", {CYAN, "#67E8F9", BG, "", 0, BG, true}},
        {"secondary", {CARD_ALT, BORDER, TEXT, BORDER, 1, SOFT, false}},
        {"ghost", {"", CARD_ALT, MUTED, "", 0, MUTED, false}},
        {"success", {GREEN, "#34D399", BG, "", 0, BG, true}},
        {"danger", {RED, "#F87171", "#FFFFFF", "", 0, "#FFFFFF", true}},
        {"outline", {"", "#0a2a34", CYAN, "#067580", 1, CYAN, false}},
    };
    for (const auto& k : kinds) {
      ButtonStyle s = WidgetKit::button_style(k.kind);
      EXPECT_EQ(std::tie(s.fill, s.hover, s.text, s.edge, s.edge_width, s.icon_color, s.semibold),
                std::tie(k.style.fill, k.style.hover, k.style.text, k.style.edge, k.style.edge_width,
                         k.style.icon_color, k.style.semibold))
          << k.kind;
    }
    auto slider = WidgetKit::slider_style(AMBER);
    EXPECT_EQ(std::tie(slider.track, slider.progress, slider.knob, slider.knob_hover),
              std::tie(BORDER, AMBER, TEXT, AMBER));
  });
}

TEST(WidgetKit, WithoutAnIconFontButtonsShowTextOnly) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    WidgetKit kit(tk, 1.0, std::vector<std::string>{"/nonexistent/SegoeIcons.ttf"});
    EXPECT_FALSE(kit.icons.path);
    for (const auto& [name, cp] : ICONS()) {
      EXPECT_EQ(kit.icons.get(name), "") << name;
      EXPECT_EQ(kit.glyph(name), "") << name;
    }
    ButtonOptions o;
    o.icon = "refresh";
    tk::Button b = kit.button(".", "Refresh", nullptr, o);
    EXPECT_EQ(tk.call({b.path, "cget", "-image"}), "");
    EXPECT_EQ(tk.call({b.path, "cget", "-text"}), "Refresh");
  });
}

TEST(WidgetKit, DisabledButtonsFadeTheirIconsAndEnabledOnesLookAsBefore) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({".", "configure", "-background", CARD});
    tk.call({"wm", "geometry", ".", "+0+0"});
    WidgetKit kit(tk, 1.0);
    PELBO_REQUIRE(kit.icons.path, "an icon font");
    ButtonOptions o;
    o.icon = "refresh";
    tk::Button b = kit.button(".", "Restart", nullptr, o);
    tk.call({"pack", b.path, "-padx", 10, "-pady", 10});
    const std::string icon = kit.icons.get("refresh", 14, SOFT);
    const std::string image_value = tk.call({b.path, "cget", "-image"});
    ASSERT_EQ(tk.call({"llength", image_value}), "3");
    EXPECT_EQ(tk.call({"lindex", image_value, 0}), icon);
    EXPECT_EQ(tk.call({"lindex", image_value, 1}), "disabled");

    // Enabled, the button shows exactly what a button with the bare icon did.
    const Grabbed now = grab(tk, b.path);
    tk::Button bare = kit.button(".", "Restart", nullptr, o);
    tk.call({bare.path, "configure", "-image", icon});
    tk.call({"pack", "forget", b.path});
    tk.call({"pack", bare.path, "-padx", 10, "-pady", 10});
    EXPECT_EQ(now.image.pixels, grab(tk, bare.path).image.pixels);
    tk.call({"destroy", bare.path, b.path});

    // A large icon alone shows the fading plainly.
    tk::ButtonLook look;
    look.fill = CARD_ALT;
    look.hover = BORDER;
    look.text = TEXT;
    look.outside = CARD;
    look.font = kit.fonts(12);
    look.icon = kit.icons.get("stop", 32, SOFT);
    look.height = 48;
    tk::Button big(kit.style, ".", "", nullptr, look);
    tk.call({"pack", big.path, "-padx", 10, "-pady", 10});

    // The faded copy: each pixel's colour 40 % of the way to the disabled
    // face, as the text goes; its coverage unchanged.
    const std::string off = mix(CARD_ALT, CARD, 0.45);
    const Rgb face = _rgb(off);
    const std::string big_spec = tk.call({big.path, "cget", "-image"});
    const RgbaImage picture = tk::read_photo(tk, look.icon), dim = tk::read_photo(tk, tk.call({"lindex", big_spec, 2}));
    ASSERT_EQ(std::tie(dim.width, dim.height), std::tie(picture.width, picture.height));
    int opaque = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t *p = picture.at(x, y), *q = dim.at(x, y);
        ASSERT_EQ(q[3], p[3]);
        const int want[3] = {face.r, face.g, face.b};
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(q[c], p[c] + (want[c] - p[c]) * 0.4, 0.51);
        opaque += p[3] == 255;
      }
    ASSERT_GT(opaque, 40);

    // Disabled on screen, every inked pixel is the faded colour: none is
    // left in the icon's own, as the toolkit's dithered stipple leaves half.
    big.set_enabled(false);
    const Grabbed shown = grab(tk, big.path);
    const auto faded = rgb(mix(SOFT, off, 0.4).c_str());
    int faded_pixels = 0, bright_pixels = 0;
    for (int y = 0; y < shown.image.height; ++y)
      for (int x = 0; x < shown.image.width; ++x) {
        faded_pixels += shown.at(x, y) == faded;
        bright_pixels += shown.at(x, y) == rgb(SOFT);
      }
    EXPECT_GE(faded_pixels, opaque * 9 / 10);
    EXPECT_EQ(bright_pixels, 0);

    // Another icon in place keeps a faded copy for the disabled state.
    big.set_icon(kit.icons.get("play", 32, SOFT));
    EXPECT_EQ(tk.call({"lindex", tk.call({big.path, "cget", "-image"}), 1}), "disabled");
  });
}

TEST(WidgetKit, CardPixelsAndHoverImages) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({".", "configure", "-background", BG});
    tk.call({"wm", "geometry", ".", "+0+0"});
    WidgetKit kit(tk, 1.0);
    tk::Card card = kit.card(".");
    tk.call({card.path, "configure", "-width", 200, "-height", 120});
    tk.call({"pack", card.path, "-padx", 20, "-pady", 20});
    Grabbed g = grab(tk, card.path);
    EXPECT_EQ(g.at(0, 0), rgb(BG));                      // the corner is the parent's colour
    EXPECT_EQ(g.at(100, 60), rgb(CARD));                 // the centre is the fill
    EXPECT_EQ(g.at(100, 0), rgb(BORDER));                // the edge
    std::set<std::tuple<int, int, int>> arc;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) arc.insert(g.at(x, y));
    EXPECT_GE(arc.size(), 5u);  // antialiased: blends between the parent, the edge and the fill
    tk.call({"destroy", card.path});

    // Every kind looks different while hovered, on a card as on the page.
    for (const char* bg : {BG, CARD}) {
      std::string parent = ".p";
      tk.call({"frame", parent, "-background", bg});
      tk.call({"pack", parent, "-padx", 10, "-pady", 10});
      for (const char* kind : {"primary", "secondary", "ghost", "success", "danger", "outline"}) {
        ButtonOptions o;
        o.kind = kind;
        tk::Button b = kit.button(parent, "Go", nullptr, o);
        tk.call({"pack", b.path, "-padx", 10, "-pady", 10});
        Grabbed normal = grab(tk, b.path);
        EXPECT_EQ(normal.at(0, 0), rgb(bg)) << kind;  // round corners on the parent's colour
        EXPECT_EQ(std::stoi(tk.call({"winfo", "height", b.path})), 34) << kind;
        tk.call({b.path, "state", "active"});
        Grabbed hover = grab(tk, b.path);
        EXPECT_NE(normal.at(4, 17), hover.at(4, 17)) << kind;
        tk.call({b.path, "state", "!active"});
        tk.call({b.path, "state", "pressed"});
        Grabbed pressed = grab(tk, b.path);
        EXPECT_NE(pressed.at(4, 17), hover.at(4, 17)) << kind;
        EXPECT_NE(pressed.at(4, 17), normal.at(4, 17)) << kind;
        tk.call({"destroy", b.path});
      }
      tk.call({"destroy", parent});
    }
  });
}
