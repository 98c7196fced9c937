// The themed widget set's style kit: ttk (clam) styles whose elements are
// antialiased rounded rectangles drawn with Cairo at four times the size and
// reduced, nine-sliced by ttk's -border, one image per (radius, fill, edge,
// outside colour, scale, middle size). States (hover, pressed, disabled, focus) pick
// their image through the element's state map. Every image is opaque: the
// corners are painted in the colour of what lies behind the widget.
#pragma once

#include <atomic>
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/rgba_image.h"

namespace pelbo::tk {

class Interp;

// Logical size x scale in device pixels, halves to even, at least `floor`.
int scaled(double value, double scale, int floor = 0);

// The nine-slice geometry of a rounded element picture as drawn: its square
// side and the border that ttk keeps unstretched (the corners and the edge),
// with a middle of 32 pixels each way.
struct NineSlice {
  int side = 0;
  int border = 0;
  int radius = 0;  // device pixels
  int edge = 0;    // device pixels, 0 without an edge
  bool operator==(const NineSlice&) const = default;
};
NineSlice nine_slice(double radius, double edge_width, double scale);

// One rounded element image.
struct ElementLook {
  double radius = 0;
  std::string fill;     // "" for none: the outside colour shows
  std::string edge;     // "" for no edge
  double edge_width = 0;
  std::string outside;  // the colour around the shape
  auto operator<=>(const ElementLook&) const = default;
};
// The image cache's key of a look at a scale: equal looks give equal keys.
std::string element_key(const ElementLook& look, double scale);
// The element's picture, drawn at 4x and box-reduced to the nine-slice side.
RgbaImage draw_element(const ElementLook& look, double scale);

// ttk tiles the middle of an element's image over the inside of the widget,
// and each tile costs a draw of its own (on Windows two device contexts made
// and dropped besides, and another draw of no height at the end of each
// column). So the image handed to ttk has a larger middle than the drawn
// picture: the picture's middle row and column repeated, which tiling the
// picture would have repeated too. Logical pixels, scaled with the window.
struct ElementMiddle {
  double width = 0, height = 0;
  auto operator<=>(const ElementMiddle&) const = default;
};
// Buttons, fields and labels: wide and short.
inline constexpr ElementMiddle WIDE_MIDDLE{128, 32};
// Cards: large both ways.
inline constexpr ElementMiddle CARD_MIDDLE{128, 128};
// The picture with its middle repeated to `width` x `height` device pixels
// between borders of `border` pixels; the picture's middle is one colour
// along each row and column, so ttk draws the same pixels from either.
RgbaImage widen_middle(const RgbaImage& picture, int border, int width, int height);

// The looks of an element in its states; absent ones use `normal`.
struct StateLooks {
  ElementLook normal;
  std::optional<ElementLook> hover, pressed, disabled, focus;
  auto operator<=>(const StateLooks&) const = default;
};

class StyleKit {
 public:
  // Switches ttk to the clam theme with the dark defaults. Widgets that
  // exist hear of that theme change; they hear of no new style after it
  // (styles are made once, under fresh names, and never changed).
  StyleKit(Interp& tk, double scale);

  Interp& tk;
  const double scale;
  int px(double value) const { return scaled(value, scale); }

  // The cached photo of one look, its middle widened to `middle`.
  std::string photo(const ElementLook& look, const ElementMiddle& middle = WIDE_MIDDLE);
  // A ttk image element of the looks; made once per distinct looks and middle.
  std::string element(const StateLooks& looks, const ElementMiddle& middle = WIDE_MIDDLE);
  // A style name for `kind` (TButton, TFrame, TLabel, TEntry, TCombobox)
  // whose layout is `layout`; made once per distinct key.
  std::string style(const std::string& key, const std::string& kind,
                    const std::function<void(const std::string& name)>& make);
  // A cached photo for canvases, made by `draw` on first use of `key`.
  std::string shape(const std::string& key, const std::function<RgbaImage()>& draw);
  // A filled disc of `diameter` device pixels on a transparent square.
  std::string disc(int diameter, const std::string& fill);
  // A rounded pill of w x h device pixels on a transparent background,
  // with an optional 1-pixel edge.
  std::string pill(int w, int h, double radius, const std::string& fill, const std::string& edge = {});
  // A fresh path name for a child of `parent` ("." for the root).
  std::string child(const std::string& parent, const std::string& prefix);

 private:
  std::map<std::string, std::string> photos_;
  std::map<std::pair<StateLooks, ElementMiddle>, std::string> elements_;
  std::map<std::string, std::string> styles_;
  std::map<std::string, std::string> shapes_;
  // Counted across every kit, so that two kits on one interpreter (a window
  // made after another) never make an element or style of the same name.
  static inline std::atomic<int> counter_{0};
};

}  // namespace pelbo::tk
