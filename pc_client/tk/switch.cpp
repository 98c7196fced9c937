#include "tk/switch.h"

#include "tk/color.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

struct Switch::State {
  StyleKit& kit;
  std::string path, bg, accent;
  bool on = false, enabled = true, hover = false;
  std::function<void(bool)> command;
  std::string track, knob;

  void draw() {
    Interp& tk = kit.tk;
    int w = kit.px(40), h = kit.px(22), k = h - 2 * kit.px(3);
    std::string fill = on ? accent : BORDER_HI;
    if (hover && enabled) fill = on ? mix(accent, TEXT, 0.15) : mix(BORDER_HI, TEXT, 0.12);
    if (!enabled) fill = mix(fill, bg, 0.5);
    tk.call({path, "itemconfigure", track, "-image", kit.pill(w, h, h / 2.0, fill)});
    tk.call({path, "itemconfigure", knob, "-image", kit.disc(k, enabled ? TEXT : mix(TEXT, bg, 0.5))});
    double cx = on ? w - h / 2.0 : h / 2.0;
    tk.call({path, "coords", knob, cx, h / 2.0});
  }

  void toggle() {
    if (!enabled) return;
    on = !on;
    draw();
    if (command) command(on);
  }
};

Switch::Switch(StyleKit& kit, const std::string& parent, const std::string& bg, const std::string& accent, bool on,
               std::function<void(bool)> command) {
  Interp& tk = kit.tk;
  path = kit.child(parent, "switch");
  state_ = std::make_shared<State>(State{kit, path, bg, accent, on, true, false, std::move(command)});
  int w = kit.px(40), h = kit.px(22);
  tk.call({"canvas", path, "-width", w, "-height", h, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0,
           "-cursor", "hand2", "-takefocus", 0});
  state_->track = tk.call({path, "create", "image", 0, 0, "-anchor", "nw"});
  state_->knob = tk.call({path, "create", "image", 0, 0, "-anchor", "center"});
  state_->draw();
  auto st = state_;
  tk.call({"bind", path, "<ButtonRelease-1>", tk.command([st](const std::vector<std::string>&) { st->toggle(); }, path)});
  tk.call({"bind", path, "<Enter>", tk.command([st](const std::vector<std::string>&) { st->hover = true; st->draw(); }, path)});
  tk.call({"bind", path, "<Leave>", tk.command([st](const std::vector<std::string>&) { st->hover = false; st->draw(); }, path)});
}

bool Switch::get() const { return state_->on; }

void Switch::set(bool on) {
  state_->on = on;
  state_->draw();
}

void Switch::set_enabled(bool enabled) {
  state_->enabled = enabled;
  state_->draw();
}

void Switch::toggle() { state_->toggle(); }

}  // namespace pelbo::tk
