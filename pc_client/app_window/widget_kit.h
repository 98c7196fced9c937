// The widget kit that the window owns and every page asks for its widgets:
// sizes in logical units, the icon glyphs, the six button kinds, cards and
// their headers, page headers, pills, legends and the assistant's avatar.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_window/toolkit.h"
#include "tk/button.h"
#include "tk/card.h"
#include "tk/dropdown.h"
#include "tk/entry.h"
#include "tk/label.h"
#include "tk/style.h"

namespace pelbo {

struct ButtonStyle {
  std::string fill;  // "" for transparent
  std::string hover;
  std::string text;
  std::string edge;  // "" for none
  double edge_width = 0;
  std::string icon_color;
  bool semibold = false;
};

struct ButtonOptions {
  std::string icon;
  std::string kind = "secondary";
  double width = 0;
  double height = 34;
  std::string icon_color;
  double font_size = 12;
};

struct PageHeader {
  std::string frame;
  std::string right;
  std::string subtitle;
};

class WidgetKit {
 public:
  // `scale` is the widget scaling; `icon_fonts` overrides the icon font
  // files looked for (tests).
  WidgetKit(tk::Interp& tk, double scale, std::optional<std::vector<std::string>> icon_fonts = std::nullopt);

  tk::Interp& tk;
  double scale;
  Fonts fonts;
  Icons icons;
  tk::StyleKit style;

  // value x scale in whole device pixels, halves to even.
  int px(double value) const;
  // The icon font's character of an ICONS name; "" without the font.
  std::string glyph(const std::string& name) const;
  // The colours of a button kind; an unknown kind gives "secondary".
  static ButtonStyle button_style(const std::string& kind);
  tk::Button button(const std::string& parent, const std::string& text, std::function<void()> command,
                    const ButtonOptions& options = {});
  struct SliderStyle {
    std::string track, progress, knob, knob_hover;
  };
  static SliderStyle slider_style(const std::string& accent);
  // A text field on a card: the surface fill, the border, a cyan focus edge,
  // a dim placeholder.
  static tk::EntryLook field_look(const std::string& font, double width, double height);
  // A drop-down on a card: the surface fill, the border and its focus edge,
  // rounded 8, 30 high.
  static tk::DropdownLook choice_look(const std::string& font);
  tk::Card card(const std::string& parent, const std::string& bg = CARD);
  // Packs a heading row at the card's top; gives the slot frame at its right.
  std::string card_header(const tk::Card& card, const std::string& title, const std::string& icon = {},
                          const std::string& note = {});
  PageHeader page_header(const std::string& parent, const std::string& title, const std::string& subtitle);
  // A photo of a rounded pill, px(width) x px(height), transparent outside.
  std::string pill_image(double width, double height, const std::string& fill, const std::string& outline,
                         double radius = 8);
  std::string legend(const std::string& parent, const std::string& color, const std::string& text);
  // The assistant's avatar: a tinted disc with an edge and the bolt.
  RgbaImage avatar(int pixels);

  // The background colour of a widget, for the corners of rounded children.
  std::string background_of(const std::string& widget);

 private:
  std::map<std::string, std::string> pills_;
};

}  // namespace pelbo
