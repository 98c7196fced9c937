#include "tk/canvas_bar.h"

#include <algorithm>

#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

CanvasBar::CanvasBar(StyleKit& kit, const std::string& canvas, int thickness, const std::string& color, bool vertical)
    : kit_(kit), canvas_(canvas), color_(color), thickness_(std::max(1, thickness)), vertical_(vertical) {
  Interp& tk = kit.tk;
  std::string cap = kit.disc(thickness_, color_);
  rect_ = tk.call({canvas_, "create", "rectangle", 0, 0, 0, 0, "-fill", color_, "-outline", "", "-width", 0,
                   "-state", "hidden"});
  cap_a_ = tk.call({canvas_, "create", "image", 0, 0, "-image", cap, "-anchor", "center", "-state", "hidden"});
  cap_b_ = tk.call({canvas_, "create", "image", 0, 0, "-image", cap, "-anchor", "center", "-state", "hidden"});
}

void CanvasBar::place(double start, double end, double across) {
  Interp& tk = kit_.tk;
  double r = thickness_ / 2.0;
  double a = start + r, b = std::max(a, end - r);  // the caps' centres
  auto point = [&](double along, double off) {
    return vertical_ ? std::pair{across + off, along} : std::pair{along, across + off};
  };
  auto [x0, y0] = point(a, -r);
  auto [x1, y1] = point(b, r);
  tk.call({canvas_, "coords", rect_, x0, y0, x1, y1});
  auto [ax, ay] = point(a, 0);
  auto [bx, by] = point(b, 0);
  tk.call({canvas_, "coords", cap_a_, ax, ay});
  tk.call({canvas_, "coords", cap_b_, bx, by});
  if (!shown_) {
    for (const auto& id : {rect_, cap_a_, cap_b_}) tk.call({canvas_, "itemconfigure", id, "-state", "normal"});
    shown_ = true;
  }
}

void CanvasBar::set_color(const std::string& color) {
  if (color == color_) return;
  color_ = color;
  Interp& tk = kit_.tk;
  std::string cap = kit_.disc(thickness_, color_);
  tk.call({canvas_, "itemconfigure", rect_, "-fill", color_});
  tk.call({canvas_, "itemconfigure", cap_a_, "-image", cap});
  tk.call({canvas_, "itemconfigure", cap_b_, "-image", cap});
}

void CanvasBar::hide() {
  if (!shown_) return;
  for (const auto& id : {rect_, cap_a_, cap_b_}) kit_.tk.call({canvas_, "itemconfigure", id, "-state", "hidden"});
  shown_ = false;
}

}  // namespace pelbo::tk
