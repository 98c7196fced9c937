// A drop-down list on a ttk combobox: a rounded field with a drawn chevron,
// fixed (choose only) or editable, its list in the window's colours.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelbo::tk {

class StyleKit;

struct DropdownLook {
  std::string fill, hover, edge, focus_edge, outside, text, arrow, font;
  double radius = 10;
  double height = 34;
  double width = 180;  // logical units
};

class Dropdown {
 public:
  Dropdown(StyleKit& kit, const std::string& parent, const std::vector<std::string>& values, const DropdownLook& look,
           bool editable = false, std::function<void(const std::string&)> command = nullptr);
  std::string path;
  std::string style;

  std::string get() const;
  void set(const std::string& value);
  void set_enabled(bool enabled);

 private:
  StyleKit& kit_;
  bool editable_;
};

}  // namespace pelbo::tk
