// A horizontal slider: a thin rounded track, the part up to the knob in the
// accent, and a round knob that takes the accent while hovered. Disabled, it
// ignores the pointer and draws the filled part and the knob dimmed. A
// canvas of straight bars between antialiased caps and a disc image.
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
  // The filled part and the knob while disabled; "" for a dimmed accent and
  // knob (each blended half way into the background).
  std::string disabled_progress, disabled_knob;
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
  // Disabled, presses and drags do nothing and the slider draws dimmed.
  void set_enabled(bool enabled);
  bool enabled() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
