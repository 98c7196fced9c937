// A segmented button: a row of choices on one rounded track, the chosen one
// on a highlighted pill. A small canvas of antialiased images and text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tk/palette.h"

namespace pelbo::tk {

class StyleKit;

// The colours of a segmented button; the defaults are the window's usual
// look. An empty `selected` is the accent's tint on the track, an empty
// `selected_hover` the same as `selected`; no `selected_edge` is the
// accent's edge, an empty one none.
struct SegmentedLook {
  std::string track = SURFACE, track_edge = BORDER;
  std::string selected, selected_hover;
  std::optional<std::string> selected_edge;
  std::string hover = CARD_ALT;
  std::string text = MUTED, hover_text = TEXT, selected_text = CYAN;
};

class Segmented {
 public:
  Segmented(StyleKit& kit, const std::string& parent, const std::vector<std::string>& values, const std::string& bg,
            const std::string& font, std::function<void(const std::string&)> command = nullptr,
            const SegmentedLook& look = {});
  std::string path;

  std::string get() const;
  // Chooses a value without calling the command; unknown values are ignored.
  void set(const std::string& value);
  // A click on a choice: chooses it and calls the command.
  void click(size_t index);
  // Shows the hover look on a choice (none: -1).
  void hover(int index);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
