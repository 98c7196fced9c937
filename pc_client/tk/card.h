// A rounded themed frame (cards, dialogs, text-box surrounds): a ttk frame
// whose only element is the nine-sliced image; its children lie inside the
// padding.
#pragma once

#include <string>

namespace pelbo::tk {

class StyleKit;

struct CardLook {
  std::string fill;
  std::string outside;
  double radius = 16;
  std::string edge;  // "" for none
  double edge_width = 1;
  double padding = 0;  // logical units on every side
};

class Card {
 public:
  Card(StyleKit& kit, const std::string& parent, const CardLook& look);
  // Gives the card another look (its fill, edge or radius) in place.
  void set_look(StyleKit& kit, const CardLook& look);

  std::string path;
  std::string style;
  CardLook look;
};

}  // namespace pelbo::tk
