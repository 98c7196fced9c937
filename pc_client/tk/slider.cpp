#include "tk/slider.h"

#include <algorithm>

#include "tk/canvas_bar.h"
#include "tk/color.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

struct Slider::State {
  StyleKit& kit;
  SliderLook look;
  std::string path;
  double from, to, value;
  std::function<void(double)> command;
  std::unique_ptr<CanvasBar> track, filled;
  std::string knob;
  bool hover = false, enabled = true;
  int w = 0, h = 0, knob_d = 0;

  double x_of(double v) const {
    double r = knob_d / 2.0, span = std::max(1.0, w - 2 * r);
    double t = to == from ? 0 : std::clamp((v - from) / (to - from), 0.0, 1.0);
    return r + t * span;
  }
  double value_at(double x) const {
    double r = knob_d / 2.0, span = std::max(1.0, w - 2 * r);
    return from + std::clamp((x - r) / span, 0.0, 1.0) * (to - from);
  }
  std::string progress_color() const {
    if (enabled) return look.progress;
    return look.disabled_progress.empty() ? mix(look.progress, look.bg, 0.5) : look.disabled_progress;
  }
  std::string knob_color() const {
    if (enabled) return hover ? look.knob_hover : look.knob;
    return look.disabled_knob.empty() ? mix(look.knob, look.bg, 0.5) : look.disabled_knob;
  }
  void draw() {
    double x = x_of(value), r = knob_d / 2.0, cy = h / 2.0;
    track->place(r - kit.px(2), w - r + kit.px(2), cy);
    if (const std::string fill = progress_color(); fill != filled->color()) filled->set_color(fill);
    filled->place(r - kit.px(2), std::max(x, r), cy);
    kit.tk.call({path, "itemconfigure", knob, "-image", kit.disc(knob_d, knob_color())});
    kit.tk.call({path, "coords", knob, x, cy});
  }
  void drag(double x) {
    if (!enabled) return;
    value = value_at(x);
    draw();
    if (command) command(value);
  }
};

Slider::Slider(StyleKit& kit, const std::string& parent, const SliderLook& look, double from, double to, double value,
               std::function<void(double)> command) {
  Interp& tk = kit.tk;
  path = kit.child(parent, "slider");
  state_ = std::make_shared<State>(State{kit, look, path, from, to, value, std::move(command)});
  State& st = *state_;
  st.w = kit.px(look.width);
  st.h = kit.px(20);
  st.knob_d = kit.px(16);
  tk.call({"canvas", path, "-width", st.w, "-height", st.h, "-background", look.bg, "-borderwidth", 0,
           "-highlightthickness", 0, "-takefocus", 0, "-cursor", "hand2"});
  st.track = std::make_unique<CanvasBar>(kit, path, kit.px(4), look.track, false);
  st.filled = std::make_unique<CanvasBar>(kit, path, kit.px(4), look.progress, false);
  st.knob = tk.call({path, "create", "image", 0, 0, "-anchor", "center"});
  st.draw();
  auto sp = state_;
  for (const char* event : {"<ButtonPress-1>", "<B1-Motion>"})
    tk.call({"bind", path, event,
             tk.call({"list", tk.command([sp](const std::vector<std::string>& a) { sp->drag(std::stod(a.at(0))); }, path),
                      "%x"})});
  // A slider gridded or packed to fill takes the width it is given.
  tk.call({"bind", path, "<Configure>",
           tk.call({"list", tk.command(
                                [sp](const std::vector<std::string>& a) {
                                  const int w = std::stoi(a.at(0));
                                  if (w > 1 && w != sp->w) {
                                    sp->w = w;
                                    sp->draw();
                                  }
                                },
                                path),
                    "%w"})});
  tk.call({"bind", path, "<Enter>", tk.command([sp](const std::vector<std::string>&) { sp->hover = true; sp->draw(); }, path)});
  tk.call({"bind", path, "<Leave>", tk.command([sp](const std::vector<std::string>&) { sp->hover = false; sp->draw(); }, path)});
}

double Slider::get() const { return state_->value; }

void Slider::set(double value) {
  state_->value = std::clamp(value, std::min(state_->from, state_->to), std::max(state_->from, state_->to));
  state_->draw();
}

double Slider::value_at(double x) const { return state_->value_at(x); }

void Slider::set_hover(bool hover) {
  state_->hover = hover;
  state_->draw();
}

void Slider::set_enabled(bool enabled) {
  State& st = *state_;
  if (st.enabled == enabled) return;
  st.enabled = enabled;
  st.kit.tk.call({st.path, "configure", "-cursor", enabled ? "hand2" : ""});
  st.draw();
}

bool Slider::enabled() const { return state_->enabled; }

}  // namespace pelbo::tk
