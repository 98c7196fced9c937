#include "tk/label.h"

#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {
namespace {

std::string label_style(StyleKit& kit, const LabelLook& look) {
  Interp& tk = kit.tk;
  if (look.fill.empty()) {
    return kit.style(look.background + "|" + look.text_color + "|" + look.font, "TLabel", [&](const std::string& n) {
      tk.call({"ttk::style", "configure", n, "-background", look.background, "-foreground", look.text_color,
               "-font", look.font, "-padding", 0, "-borderwidth", 0});
    });
  }
  ElementLook shape{look.radius, look.fill, look.edge, look.edge.empty() ? 0 : 1.0, look.background};
  return kit.style(element_key(shape, kit.scale) + "|" + look.text_color + "|" + look.font, "TLabel",
                   [&](const std::string& n) {
                     std::string element = kit.element(StateLooks{shape});
                     tk.call({"ttk::style", "layout", n,
                              list({element, "-sticky", "nsew", "-children",
                                          list({"Label.padding", "-sticky", "nsew", "-children",
                                                list({"Label.label", "-sticky", "nsew"})})})});
                     tk.call({"ttk::style", "configure", n, "-background", look.fill, "-foreground",
                              look.text_color, "-font", look.font, "-borderwidth", 0});
                   });
}

}  // namespace

Label::Label(StyleKit& kit, const std::string& parent, const std::string& text, const LabelLook& look)
    : kit_(kit), look_(look) {
  Interp& tk = kit.tk;
  style = label_style(kit, look);
  path = kit.child(parent, "lbl");
  tk.call({"ttk::label", path, "-style", style, "-text", text, "-anchor", look.anchor, "-padding",
           list({kit.px(look.padx), kit.px(look.pady)})});
  if (!look.image.empty()) tk.call({path, "configure", "-image", look.image, "-compound", "left"});
  if (look.wrap > 0) tk.call({path, "configure", "-wraplength", look.wrap, "-justify", "left"});
}

void Label::set_text(const std::string& text) { kit_.tk.call({path, "configure", "-text", text}); }

void Label::set_color(const std::string& text_color) {
  if (text_color == look_.text_color) return;
  look_.text_color = text_color;
  style = label_style(kit_, look_);
  kit_.tk.call({path, "configure", "-style", style});
}

void Label::set_colors(const std::string& text_color, const std::string& fill) {
  if (text_color == look_.text_color && fill == look_.fill) return;
  look_.text_color = text_color;
  look_.fill = fill;
  style = label_style(kit_, look_);
  kit_.tk.call({path, "configure", "-style", style});
}

}  // namespace pelbo::tk
