// A rounded themed button: a ttk button whose face is a nine-sliced image
// in the fill, hover, pressed and disabled colours, with an optional icon
// left of its text. Disabled, the icon fades as the text does (a faded copy
// of the picture, not the toolkit's dithered stipple).
#pragma once

#include <functional>
#include <string>

namespace pelbo::tk {

class StyleKit;

struct ButtonLook {
  std::string fill;   // "" for transparent: the outside colour shows
  std::string hover;
  std::string text;
  std::string edge;   // "" for none
  double edge_width = 0;
  double radius = 10;
  std::string outside;  // the colour behind the button
  std::string font;     // a Tk font name or description
  std::string icon;     // a photo image, or ""
  double height = 34;   // logical units
  double width = 0;     // 0: square without text, else as wide as its text
  std::string anchor = "center";  // where the text and icon sit in a wider button
};

class Button {
 public:
  Button(StyleKit& kit, const std::string& parent, const std::string& text, std::function<void()> command,
         const ButtonLook& look);
  std::string path;
  std::string style;

  void set_text(const std::string& text);
  void set_enabled(bool enabled);
  // Gives the button another look (colours, icon) in place.
  void set_look(const ButtonLook& look);
  const ButtonLook& look() const { return look_; }
  // The -image value that shows `photo` on this button: the picture, and
  // its faded copy while disabled. Empty for no photo.
  std::string icon_value(const std::string& photo);
  // Another icon of the same size, in place.
  void set_icon(const std::string& photo);

 private:
  StyleKit& kit_;
  ButtonLook look_;
  std::string text_;
  std::string disabled_fill_;  // the face's fill while disabled
  std::string image_key_, image_value_;  // the last icon_value: its photo and fill, its value
  void apply_style();
  void apply_padding(const std::string& text);
};

}  // namespace pelbo::tk
