// The scrolling of a canvas that lists items (the chat view, the activity
// feed): its scroll region spans the canvas's width and the larger of the
// content's and the canvas's heights, and its thin scrollbar shows, in the
// place its owner gave it, only while the content is more than one pixel
// taller than the canvas. Hiding it scrolls back to the top.
#pragma once

#include <string>

namespace pelbo::tk {
class Interp;
}

namespace pelbo {

class CanvasScroll {
 public:
  CanvasScroll(tk::Interp& tk, std::string canvas, std::string scrollbar)
      : tk_(tk), canvas_(std::move(canvas)), bar_(std::move(scrollbar)) {}

  // Brings the region and the scrollbar up to date for `content` pixels.
  void update(int content);
  // Scrolls by whole pixels while the scrollbar shows and `pixels` is not 0.
  void scroll(int pixels);
  bool shown() const { return shown_; }
  // The lower edge of the visible part as a fraction of the region.
  double last_fraction() const;

 private:
  tk::Interp& tk_;
  std::string canvas_, bar_;
  bool shown_ = false;
};

}  // namespace pelbo
