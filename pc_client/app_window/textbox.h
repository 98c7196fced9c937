// A text box: a Tk text in a rounded frame with a thin scrollbar that shows
// only while the text is longer than the box.
#pragma once

#include <string>

#include "app_window/scroll.h"
#include "tk/card.h"

namespace pelbo {

namespace tk {
class StyleKit;
}

struct TextBoxLook {
  std::string fill, edge, outside, text, font;
  double radius = 12;
  int width_chars = 40, height_lines = 6;
};

class TextBox {
 public:
  TextBox(tk::StyleKit& kit, const std::string& parent, const TextBoxLook& look);
  tk::Card frame;
  std::string path;  // the frame's path, for placing the box
  std::string text;  // the Tk text widget
  ThinScrollbar scrollbar;

  void set(const std::string& content);
  std::string get() const;

 private:
  tk::StyleKit& kit_;
};

}  // namespace pelbo
