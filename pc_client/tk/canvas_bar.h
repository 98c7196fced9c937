// A bar with round ends on a Tk canvas: a straight rectangle between two
// antialiased disc images, because the canvas draws its own lines and ovals
// without antialiasing. Serves the slider, the progress bar and the thin
// scrollbar's thumb.
#pragma once

#include <string>

namespace pelbo::tk {

class StyleKit;

class CanvasBar {
 public:
  // `thickness` in device pixels; vertical bars run along y.
  CanvasBar(StyleKit& kit, const std::string& canvas, int thickness, const std::string& color, bool vertical);

  // Spans from `start` to `end` along the bar (cap ends included) at
  // `across` (the centre line). A span shorter than the thickness shows a
  // disc.
  void place(double start, double end, double across);
  void set_color(const std::string& color);
  void hide();
  const std::string& color() const { return color_; }
  bool shown() const { return shown_; }
  // The rectangle's item id (tests read its coordinates).
  const std::string& body() const { return rect_; }

 private:
  StyleKit& kit_;
  std::string canvas_, color_, rect_, cap_a_, cap_b_;
  int thickness_;
  bool vertical_;
  bool shown_ = false;
};

}  // namespace pelbo::tk
