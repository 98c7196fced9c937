// A horizontal slider: a thin rounded track, the part up to the knob in the
// accent, and a round knob that takes the accent while hovered. A canvas of
// straight bars between antialiased caps and a disc image.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelbo::tk {

class StyleKit;

struct SliderLook {
  std::string track, progress, knob, knob_hover;
  std::string bg;
  double width = 200;  // logical units
};

class Slider {
 public:
  Slider(StyleKit& kit, const std::string& parent, const SliderLook& look, double from, double to, double value,
         std::function<void(double)> command = nullptr);
  std::string path;

  double get() const;
  void set(double value);  // without calling the command
  // The value that a press at canvas x gives.
  double value_at(double x) const;
  void set_hover(bool hover);
  // New colours for the filled part and the knob.
  void set_colors(const std::string& progress, const std::string& knob);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
