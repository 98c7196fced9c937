// Sheets of the palette, the fonts, the button kinds, the icon glyphs and
// the brand images.
#include <utility>

#include "brand.h"
#include "gallery.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo::gallery {

using tk::list;

std::string caption(WidgetKit& kit, const std::string& parent, const std::string& text) {
  std::string bg = kit.background_of(parent);
  tk::Label l(kit.style, parent, text, {DIM, bg, kit.fonts.s(11)});
  kit.tk.call({"pack", l.path, "-side", "top", "-anchor", "w", "-padx", kit.px(24), "-pady", list({kit.px(16), kit.px(8)})});
  return l.path;
}

std::string row(WidgetKit& kit, const std::string& parent, const std::string& bg) {
  std::string r = kit.style.child(parent, "row");
  kit.tk.call({"frame", r, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0});
  kit.tk.call({"pack", r, "-side", "top", "-anchor", "w", "-padx", kit.px(24), "-pady", list({0, kit.px(6)})});
  return r;
}

namespace {

const std::pair<const char*, const char*> PALETTE[] = {
    {"BG", BG},         {"SURFACE", SURFACE},     {"CARD", CARD},         {"CARD_ALT", CARD_ALT},
    {"BORDER", BORDER}, {"BORDER_HI", BORDER_HI}, {"GRID", GRID},         {"CYAN", CYAN},
    {"PURPLE", PURPLE}, {"GREEN", GREEN},         {"RED", RED},           {"AMBER", AMBER},
    {"SKY", SKY},       {"TEXT", TEXT},           {"MUTED", MUTED},       {"DIM", DIM},
    {"SOFT", SOFT},     {"SOFT_PURPLE", SOFT_PURPLE}, {"SOFT_RED", SOFT_RED}, {"TOAST_KEY", TOAST_KEY},
};

void palette_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  caption(kit, frame, "PALETTE");
  std::string grid = row(kit, frame);
  int i = 0;
  for (const auto& [name, color] : PALETTE) {
    std::string cell = kit.style.child(grid, "cell");
    tk.call({"frame", cell, "-background", BG});
    tk.call({"grid", cell, "-row", i / 5, "-column", i % 5, "-padx", kit.px(6), "-pady", kit.px(6), "-sticky", "w"});
    std::string chip = kit.pill_image(44, 44, color, mix(color, TEXT, 0.12), 12);
    tk.call({"label", cell + ".chip", "-image", chip, "-background", BG, "-borderwidth", 0});
    tk.call({"pack", cell + ".chip", "-side", "left"});
    std::string words = kit.style.child(cell, "w");
    tk.call({"frame", words, "-background", BG});
    tk.call({"pack", words, "-side", "left", "-padx", kit.px(8)});
    tk::Label n(kit.style, words, name, {TEXT, BG, kit.fonts.s(12)});
    tk::Label v(kit.style, words, color, {MUTED, BG, kit.fonts.m(11)});
    tk.call({"pack", n.path, v.path, "-side", "top", "-anchor", "w"});
    tk.call({"grid", "columnconfigure", grid, i % 5, "-minsize", kit.px(170)});
    ++i;
  }
  caption(kit, frame, "TINTS  \u00b7  tint(accent, 0.16, SURFACE) and mix");
  std::string tints = row(kit, frame);
  for (const char* c : {CYAN, PURPLE, GREEN, RED, AMBER, SKY}) {
    std::string l = kit.style.child(tints, "t");
    tk.call({"label", l, "-image", kit.pill_image(72, 32, tint(c, 0.16, SURFACE), tint(c, 0.45, SURFACE), 8),
             "-text", tint(c, 0.16, SURFACE), "-compound", "center", "-font", kit.fonts.m(10), "-foreground", c,
             "-background", BG, "-borderwidth", 0});
    tk.call({"pack", l, "-side", "left", "-padx", list({0, kit.px(10)})});
  }
  caption(kit, frame, "FONTS  \u00b7  ui " + kit.fonts.ui + "  \u00b7  semi " + kit.fonts.semi + "  \u00b7  mono " +
                          kit.fonts.mono + "  \u00b7  icon " + (kit.fonts.icon.empty() ? "none" : kit.fonts.icon));
  std::string fonts = kit.style.child(frame, "fonts");
  tk.call({"frame", fonts, "-background", BG});
  tk.call({"pack", fonts, "-side", "top", "-anchor", "w", "-padx", kit.px(24), "-pady", list({0, kit.px(20)})});
  const std::pair<std::string, std::string> samples[] = {
      {kit.fonts.s(22), "Semibold 22 \u2014 Command center"},
      {kit.fonts.s(16), "Semibold 16 \u2014 This PC is online"},
      {kit.fonts(14), "Regular 14 \u2014 CPU 12% \u00b7 RAM 41% of 16 GB"},
      {kit.fonts(12), "Regular 12 \u2014 Last seen 3m ago \u00b7 1.2 MB/s down"},
      {kit.fonts.s(11), "SEMIBOLD 11 \u2014 CARD HEADER"},
      {kit.fonts(11), "Regular 11 \u2014 \U0001F512 hub \u00b7 \u23F0 reminders"},
      {kit.fonts.m(12), "Mono 12 \u2014 $ git status  # 0123456789"},
  };
  int r = 0;
  for (const auto& [font, text] : samples) {
    tk::Label l(kit.style, fonts, text, {r == 0 ? TEXT : SOFT, BG, font});
    tk.call({"grid", l.path, "-row", r++, "-column", 0, "-sticky", "w", "-pady", kit.px(3)});
  }
}

void buttons_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  caption(kit, frame, "BUTTONS  \u00b7  normal \u00b7 hover \u00b7 pressed \u00b7 disabled  \u00b7  on BG and on CARD");
  for (const char* bg : {BG, CARD}) {
    std::string panel;
    if (std::string(bg) == CARD) {
      tk::Card c = kit.card(frame);
      tk.call({"pack", c.path, "-side", "top", "-anchor", "w", "-padx", kit.px(24), "-pady", kit.px(8)});
      panel = kit.style.child(c.path, "in");
      tk.call({"frame", panel, "-background", CARD});
      tk.call({"pack", panel, "-padx", kit.px(16), "-pady", kit.px(16)});
    } else {
      panel = kit.style.child(frame, "in");
      tk.call({"frame", panel, "-background", BG});
      tk.call({"pack", panel, "-side", "top", "-anchor", "w", "-padx", kit.px(24)});
    }
    int r = 0;
    for (const char* kind : {"primary", "secondary", "ghost", "success", "danger", "outline"}) {
      tk::Label name(kit.style, panel, kind, {MUTED, bg, kit.fonts(12)});
      tk.call({"grid", name.path, "-row", r, "-column", 0, "-sticky", "w", "-padx", list({0, kit.px(16)})});
      int col = 1;
      for (const char* state : {"", "active", "pressed", "disabled"}) {
        for (bool icon : {false, true}) {
          ButtonOptions o;
          o.kind = kind;
          if (icon) o.icon = std::string(kind) == "danger" ? "delete" : "refresh";
          tk::Button b = kit.button(panel, icon ? "Refresh" : "Send", nullptr, o);
          if (*state) tk.call({b.path, "state", state});
          tk.call({"grid", b.path, "-row", r, "-column", col++, "-padx", kit.px(4), "-pady", kit.px(4), "-sticky", "w"});
        }
        ButtonOptions sq;
        sq.kind = kind;
        sq.icon = "gear";
        tk::Button b = kit.button(panel, "", nullptr, sq);
        if (*state) tk.call({b.path, "state", state});
        tk.call({"grid", b.path, "-row", r, "-column", col++, "-padx", list({kit.px(4), kit.px(18)}), "-pady", kit.px(4)});
      }
      ++r;
    }
  }
}

void icons_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  caption(kit, frame, "ICONS  \u00b7  71 names, 16 units, SOFT  \u00b7  font " + kit.icons.path.value_or("none"));
  std::string grid = row(kit, frame);
  int i = 0;
  for (const auto& [name, cp] : ICONS()) {
    std::string cell = kit.style.child(grid, "ic");
    std::string img = kit.icons.get(name, 16, i % 9 == 0 ? CYAN : SOFT);
    tk.call({"label", cell, "-image", img, "-text", name, "-compound", "left", "-font", kit.fonts(11), "-foreground",
             MUTED, "-background", BG, "-borderwidth", 0, "-padx", kit.px(4)});
    tk.call({"grid", cell, "-row", i / 8, "-column", i % 8, "-sticky", "w", "-padx", kit.px(6), "-pady", kit.px(5)});
    ++i;
  }
  caption(kit, frame, "LOGO  \u00b7  16, 32, 64, 256  \u00b7  STATUS ICONS 64 and 16");
  std::string logos = row(kit, frame);
  for (int size : {16, 32, 64, 256}) {
    std::string l = kit.style.child(logos, "logo");
    tk.call({"label", l, "-image", tk::make_photo(tk, brand::logo_image(size)), "-background", BG, "-borderwidth", 0});
    tk.call({"pack", l, "-side", "left", "-padx", list({0, kit.px(16)}), "-anchor", "s"});
  }
  RgbaImage logo = brand::logo_image(64);
  for (const char* state : {"online", "connecting", "offline", "stopped"}) {
    for (int size : {64, 16}) {
      std::string l = kit.style.child(logos, "st");
      tk.call({"label", l, "-image", tk::make_photo(tk, brand::status_icon(state, size, &logo)), "-background", BG,
               "-borderwidth", 0});
      tk.call({"pack", l, "-side", "left", "-padx", list({0, kit.px(10)}), "-anchor", "s"});
    }
  }
}

}  // namespace

std::vector<Sheet> base_sheets() {
  return {{"01_palette_fonts", palette_sheet}, {"02_buttons", buttons_sheet}, {"03_icons_brand", icons_sheet}};
}

}  // namespace pelbo::gallery
