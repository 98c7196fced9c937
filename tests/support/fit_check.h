// The fit check: every label, button and entry that a window shows gets the
// width and height it asks for and lies inside the windows that hold it (up
// and down, as far as the canvas it scrolls in), so no text is cut by the
// layout. A label that fits its text to the width it gets (one
// that asks for no width of its own) may end in "…" only where the layout
// lets it elide.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pelbo::tk {
class Interp;
}

namespace pelbo::testing {

struct FitProblem {
  std::string path, widget_class, text;
  int need = 0, given = 0;
  std::string why;
};

struct FitOptions {
  // Labels that may be shortened with "…" to what they are given.
  std::set<std::string> may_elide;
};

// Looks at every viewable label, button and entry under `root` that belongs
// to root's own top-level window.
std::vector<FitProblem> fit_problems(tk::Interp& tk, const std::string& root, const FitOptions& options = {});
// One line per problem, for a test's failure message.
std::string describe(const std::vector<FitProblem>& problems);

}  // namespace pelbo::testing
