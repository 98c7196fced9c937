#include "app_window/pages/canvas_scroll.h"

#include <sstream>

#include "app_window/pages/chat_layout.h"
#include "tk/interp.h"

namespace pelbo {

void CanvasScroll::update(int content) {
  const int cw = std::stoi(tk_.call({"winfo", "width", canvas_}));
  const int ch = std::stoi(tk_.call({"winfo", "height", canvas_}));
  tk_.call({canvas_, "configure", "-scrollregion", tk::list({0, 0, cw, region_height(content, ch)})});
  const bool need = scroll_needed(content, ch);
  if (need == shown_) return;
  shown_ = need;
  if (need) {
    tk_.call({"grid", bar_});
  } else {
    tk_.call({"grid", "remove", bar_});
    tk_.call({canvas_, "yview", "moveto", 0});
  }
}

void CanvasScroll::scroll(int pixels) {
  if (shown_ && pixels != 0) tk_.call({canvas_, "yview", "scroll", pixels, "units"});
}

double CanvasScroll::last_fraction() const {
  std::istringstream in(tk_.call({canvas_, "yview"}));
  double first = 0, last = 1;
  in >> first >> last;
  return last;
}

}  // namespace pelbo
