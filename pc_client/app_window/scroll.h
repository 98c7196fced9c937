// The window's two ways of scrolling: `ScrollArea`, a vertical scroll
// container whose body a page fills, and `ThinScrollbar`, a slim canvas
// scrollbar that only moves its thumb (the themed scrollbar relays out the
// whole window on every update). Both answer the window's one wheel route
// through the scroll-target protocol below.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tk/palette.h"

namespace pelbo::tk {
class Interp;
class StyleKit;
}  // namespace pelbo::tk

namespace pelbo {

// Scroll targets: widgets that scroll by whole pixels when the wheel turns
// over them or over any of their descendants.
void register_scroll_target(tk::Interp& tk, const std::string& widget, std::function<void(int pixels)> scroll_pixels);
// The nearest scroll target at or above `widget`, or none.
std::optional<std::string> find_scroll_target(tk::Interp& tk, const std::string& widget);
// Scrolls the nearest target at or above `widget` by the whole part of
// -0.4 x the wheel delta; gives whether a target was found.
bool route_wheel(tk::Interp& tk, const std::string& widget, int delta);

// Where the thumb lies on a track of `height` pixels for the visible part
// (first, last); hidden when everything is visible.
struct ThumbGeometry {
  double pad = 0, span = 0, top = 0, bottom = 0;
  bool shown = false;
};
ThumbGeometry thumb_geometry(double first, double last, int height, double scale);

class ThinScrollbar {
 public:
  // `command`: the scrolled widget's view operation, such as {canvas,
  // "yview"}; "moveto" f or "scroll" n "pages" are added to it.
  ThinScrollbar(tk::StyleKit& kit, const std::string& master, std::vector<std::string> command,
                const std::string& bg, double scale = 1.0);
  std::string path;

  void set(double first, double last);
  // A Tcl command for the scrolled widget's -yscrollcommand.
  std::string set_command() const;
  double first() const;
  double last() const;
  bool dragging() const;
  // The thumb's colour now (BORDER_HI, or DIM while hovered).
  std::string thumb_color() const;
  ThumbGeometry geometry() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class ScrollArea {
 public:
  static constexpr bool is_scroll_area = true;

  ScrollArea(tk::StyleKit& kit, const std::string& master, const std::string& bg = BG, bool fill_height = true);
  std::string path;
  std::string canvas;
  std::string body;
  ThinScrollbar scrollbar;

  void scroll_pixels(int pixels);
  bool scrollbar_shown() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
