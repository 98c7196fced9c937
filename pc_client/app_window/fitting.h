// How the window keeps texts whole in the room the layout gives them: rows
// of widgets that carry on to a further line when they no longer fit side by
// side, labels that wrap at the width they get, and labels that shorten a
// name to their width with "…".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelbo::tk {
class Interp;
}

namespace pelbo {

struct FlowItem {
  int width = 0, height = 0;
  bool right = false;  // one of the group kept at the right end
};
struct FlowPlace {
  int x = 0, y = 0, width = 0, height = 0;
};
struct FlowLayout {
  std::vector<FlowPlace> places;  // one per item, in order
  int height = 0;
};

// Lines of `width`: the items on the left in order, as many a line as fit;
// the right-hand group at the right end of the last line when it fits there,
// else on lines of its own. Items sit centred in the height of their line;
// one wider than a line gets the line.
FlowLayout flow_lines(const std::vector<FlowItem>& items, int width, int gap_x, int gap_y);
// Equal cells, up to `columns` a line and fewer while an item is wider than
// its cell; `stretch` gives each item its whole cell.
FlowLayout flow_cells(const std::vector<FlowItem>& items, int width, int columns, int gap_x, int gap_y,
                      bool stretch);

// Lays the widgets added to `frame` (its children) out by flow_lines, or by
// flow_cells once `cells` is called, whenever the frame's width or one of
// their sizes changes. The frame asks for the height of the lines and for
// the width of its widest widget. The row lives as long as its frame; the
// handle may go.
class FlowRow {
 public:
  FlowRow(tk::Interp& tk, const std::string& frame, int gap_x, int gap_y);
  // `natural`: the width the widget needs, when its own request says less
  // (a label that shortens itself); its requested width otherwise.
  void add(const std::string& widget, bool right = false, std::function<int()> natural = {});
  void cells(int columns, bool stretch);
  void layout();
  const std::string& frame() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Wraps the label at the width it is given, and at most at `max_px` device
// pixels (none: no limit). The label must take its width from its parent
// (packed to fill, or stuck to both sides of its cell).
void wrap_to_width(tk::Interp& tk, const std::string& label, int max_px = 0);

// A label that shows its text whole when it fits its width, else its longest
// start that fits followed by "…" (for names, titles and command lines, which
// may be cut). The label asks for no width of its own; in a FlowRow, give it
// `natural`. It lives as long as its label; the handle may go.
class FitLabel {
 public:
  FitLabel(tk::Interp& tk, const std::string& label, const std::string& font);
  void set(const std::string& text);
  const std::string& text() const;
  // The width the whole text needs, with the label's own padding.
  int natural() const;
  const std::string& path() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
