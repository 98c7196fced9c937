// A themed text label, optionally on a rounded fill (badges, chips).
#pragma once

#include <string>

namespace pelbo::tk {

class StyleKit;

struct LabelLook {
  std::string text_color;
  std::string background;  // what lies behind the label
  std::string font;
  std::string fill;        // "" for no rounded fill
  std::string edge;        // edge of the fill, "" for none
  double radius = 8;
  double padx = 0, pady = 0;  // logical units
  std::string anchor = "w";
  std::string image;  // a photo left of the text, or ""
  int wrap = 0;       // wrap length in device pixels, 0 for none
};

class Label {
 public:
  Label(StyleKit& kit, const std::string& parent, const std::string& text, const LabelLook& look);
  std::string path;
  std::string style;
  void set_text(const std::string& text);
  void set_color(const std::string& text_color);
  // The text colour and the rounded fill behind the text (a badge's state).
  void set_colors(const std::string& text_color, const std::string& fill);

 private:
  StyleKit& kit_;
  LabelLook look_;
};

}  // namespace pelbo::tk
