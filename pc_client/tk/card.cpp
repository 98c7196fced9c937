#include "tk/card.h"

#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

namespace {

std::string card_style(StyleKit& kit, const CardLook& look) {
  Interp& tk = kit.tk;
  ElementLook normal{look.radius, look.fill, look.edge, look.edge.empty() ? 0 : look.edge_width, look.outside};
  return kit.style(element_key(normal, kit.scale), "TFrame", [&](const std::string& name) {
    std::string element = kit.element(StateLooks{normal}, CARD_MIDDLE);
    tk.call({"ttk::style", "layout", name, list({element, "-sticky", "nsew"})});
    tk.call({"ttk::style", "configure", name, "-background", look.fill});
  });
}

}  // namespace

Card::Card(StyleKit& kit, const std::string& parent, const CardLook& look_) : look(look_) {
  Interp& tk = kit.tk;
  style = card_style(kit, look);
  path = kit.child(parent, "card");
  tk.call({"ttk::frame", path, "-style", style, "-padding", kit.px(look.padding)});
}

void Card::set_look(StyleKit& kit, const CardLook& look_) {
  look = look_;
  style = card_style(kit, look);
  kit.tk.call({path, "configure", "-style", style, "-padding", kit.px(look.padding)});
}

}  // namespace pelbo::tk
