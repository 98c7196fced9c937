// A rounded themed one-line entry with a placeholder shown while it is empty
// and unfocused, optional masked text, and a highlighted edge while focused.
#pragma once

#include <memory>
#include <string>

namespace pelbo::tk {

class StyleKit;

struct EntryLook {
  std::string fill;
  std::string edge;
  std::string focus_edge;
  std::string outside;
  std::string text_color;
  std::string placeholder_color;
  std::string font;
  double radius = 10;
  double height = 36;  // logical units
  double width = 0;    // logical units, 0: as the layout gives (it asks for none)
};

class Entry {
 public:
  Entry(StyleKit& kit, const std::string& parent, const EntryLook& look, const std::string& placeholder = {},
        bool masked = false);
  std::string path;
  std::string style;

  // The typed text; empty while the placeholder shows.
  std::string get() const;
  void set(const std::string& text);
  void set_enabled(bool enabled);
  bool placeholder_shown() const;
  // The width that shows the whole placeholder.
  int placeholder_width() const;

  // The entry's state lives as long as its widget's callbacks, so a copy of
  // this handle may go out of scope freely.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
