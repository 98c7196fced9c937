// A thin rounded progress bar: the track and the done part are straight
// bars between antialiased caps on a small canvas.
#pragma once

#include <memory>
#include <string>

namespace pelbo::tk {

class StyleKit;
class CanvasBar;

class ProgressBar {
 public:
  ProgressBar(StyleKit& kit, const std::string& parent, const std::string& bg, const std::string& track,
              const std::string& accent, double width = 200, double thickness = 6);
  std::string path;

  // The done part, 0 to 1 (clamped).
  void set(double fraction);
  void set_color(const std::string& accent);
  double get() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
