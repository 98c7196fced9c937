// An on/off switch: a small canvas with an antialiased track pill and knob.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelbo::tk {

class StyleKit;

class Switch {
 public:
  // `bg` is the colour behind it; `accent` fills the track while on.
  Switch(StyleKit& kit, const std::string& parent, const std::string& bg, const std::string& accent, bool on,
         std::function<void(bool)> command = nullptr);
  std::string path;

  bool get() const;
  // Changes the state without calling the command.
  void set(bool on);
  void set_enabled(bool enabled);
  // A click: toggles and calls the command.
  void toggle();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
