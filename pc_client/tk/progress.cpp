#include "tk/progress.h"

#include <algorithm>

#include "tk/canvas_bar.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

struct ProgressBar::State {
  int w = 0, h = 0;
  double fraction = 0;
  std::unique_ptr<CanvasBar> track, done;

  void draw() {
    track->place(0, w, h / 2.0);
    if (fraction <= 0) done->hide();
    else done->place(0, std::max<double>(h, fraction * w), h / 2.0);
  }
};

ProgressBar::ProgressBar(StyleKit& kit, const std::string& parent, const std::string& bg, const std::string& track,
                         const std::string& accent, double width, double thickness) {
  Interp& tk = kit.tk;
  path = kit.child(parent, "progress");
  state_ = std::make_shared<State>();
  state_->w = kit.px(width);
  state_->h = std::max(1, kit.px(thickness));
  tk.call({"canvas", path, "-width", state_->w, "-height", state_->h, "-background", bg, "-borderwidth", 0,
           "-highlightthickness", 0, "-takefocus", 0});
  state_->track = std::make_unique<CanvasBar>(kit, path, state_->h, track, false);
  state_->done = std::make_unique<CanvasBar>(kit, path, state_->h, accent, false);
  state_->draw();
}

void ProgressBar::set(double fraction) {
  state_->fraction = std::clamp(fraction, 0.0, 1.0);
  state_->draw();
}

void ProgressBar::set_color(const std::string& accent) { state_->done->set_color(accent); }

double ProgressBar::get() const { return state_->fraction; }

}  // namespace pelbo::tk
