#include "support/fit_check.h"

#include <map>
#include <sstream>

#include "base/text.h"
#include "tk/interp.h"

namespace pelbo::testing {
namespace {

const char* const ELLIPSIS = "\u2026";

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

int number(const std::string& s) {
  try {
    return s.empty() ? 0 : std::stoi(s);
  } catch (...) {
    return 0;
  }
}

class Walk {
 public:
  Walk(tk::Interp& tk, const FitOptions& options) : tk_(tk), options_(options) {}

  std::vector<FitProblem> problems;

  void visit(const std::string& w, const std::string& top) {
    for (const std::string& child : split_ws(tk_.call({"winfo", "children", w}))) {
      if (tk_.call({"winfo", "toplevel", child}) != top) continue;  // a window of its own
      if (tk_.call({"winfo", "ismapped", child}) != "1") {
        // Laid out, in a shown parent, yet not on screen: its geometry
        // manager had no room left for it at all.
        const std::string manager = tk_.call({"winfo", "manager", child});
        if (one_of(manager, {"pack", "grid"}) && checked(tk_.call({"winfo", "class", child})))
          add(child, 0, 0, "laid out but given no room at all");
        continue;
      }
      check(child);
      visit(child, top);
    }
  }

 private:
  tk::Interp& tk_;
  const FitOptions& options_;
  std::map<std::string, std::pair<int, int>> spans_, rows_;  // path -> (root x, width), (root y, height)

  static bool checked(const std::string& cls) {
    return one_of(cls, {"Label", "TLabel", "Button", "TButton", "Entry", "TEntry", "Checkbutton", "TCheckbutton",
                        "Radiobutton", "TRadiobutton", "Menubutton", "TMenubutton"});
  }

  std::pair<int, int> span(const std::string& w) {
    auto it = spans_.find(w);
    if (it != spans_.end()) return it->second;
    std::pair<int, int> s{number(tk_.call({"winfo", "rootx", w})), number(tk_.call({"winfo", "width", w}))};
    spans_.emplace(w, s);
    return s;
  }

  std::pair<int, int> rows(const std::string& w) {
    auto it = rows_.find(w);
    if (it != rows_.end()) return it->second;
    std::pair<int, int> r{number(tk_.call({"winfo", "rooty", w})), number(tk_.call({"winfo", "height", w}))};
    rows_.emplace(w, r);
    return r;
  }

  std::string text_of(const std::string& w, bool entry) {
    try {
      return entry ? tk_.call({w, "get"}) : tk_.call({w, "cget", "-text"});
    } catch (const tk::TclError&) {
      return {};
    }
  }

  void add(const std::string& w, int need, int given, const std::string& why) {
    const std::string cls = tk_.call({"winfo", "class", w});
    problems.push_back({w, cls, text_of(w, one_of(cls, {"Entry", "TEntry"})), need, given, why});
  }

  // The width the widget asks for with its text at full length: a label or
  // button held to a number of characters is asked again without that hold.
  int natural_width(const std::string& w, const std::string& chars) {
    if (number(chars) == 0) return number(tk_.call({"winfo", "reqwidth", w}));
    tk_.call({w, "configure", "-width", 0});
    const int need = number(tk_.call({"winfo", "reqwidth", w}));
    tk_.call({w, "configure", "-width", chars});
    return need;
  }

  std::string font_of(const std::string& w, const std::string& cls) {
    std::string font = tk_.call({w, "cget", "-font"});
    if (font.empty() && cls.starts_with("T")) {
      std::string style = tk_.call({w, "cget", "-style"});
      if (style.empty()) style = cls;
      font = tk_.call({"ttk::style", "lookup", style, "-font"});
    }
    return font.empty() ? "TkDefaultFont" : font;
  }

  // The height the widget's text needs: its request less what the widget
  // adds around one line of text (its padding, and the border of a rounded
  // fill, which a layout may let the text overlap).
  int text_height(const std::string& w, const std::string& cls) {
    const int need = number(tk_.call({"winfo", "reqheight", w}));
    if (one_of(cls, {"Entry", "TEntry"})) return need;
    const std::string text = tk_.call({w, "cget", "-text"});
    tk_.call({w, "configure", "-text", "0"});
    const int one_line = number(tk_.call({"winfo", "reqheight", w}));
    tk_.call({w, "configure", "-text", text});
    const int line = number(tk_.call({"font", "metrics", font_of(w, cls), "-linespace"}));
    return need - std::max(0, one_line - line);
  }

  // A themed entry's placeholder is its text in the "alternate" state; it
  // needs its measure plus the entry's inner space.
  int placeholder_width(const std::string& w) {
    if (tk_.call({w, "instate", "alternate"}) != "1") return 0;
    const std::string font = font_of(w, "TEntry");
    const int chars = number(tk_.call({w, "cget", "-width"}));
    const int average = number(tk_.call({"font", "measure", font, "0"}));
    const int inner = number(tk_.call({"winfo", "reqwidth", w})) - chars * average;
    return number(tk_.call({"font", "measure", font, tk_.call({w, "get"})})) + inner;
  }

  // A canvas's texts lie within what it can show: its scroll region, or
  // its view when it has none.
  void check_canvas(const std::string& c) {
    std::vector<std::string> region = split_ws(tk_.call({c, "cget", "-scrollregion"}));
    if (region.size() != 4) {
      const int x = number(tk_.call({c, "canvasx", 0})), y = number(tk_.call({c, "canvasy", 0}));
      region = {std::to_string(x), std::to_string(y), std::to_string(x + span(c).second),
                std::to_string(y + rows(c).second)};
    }
    const int left = number(region[0]), top = number(region[1]), right = number(region[2]),
              bottom = number(region[3]);
    for (const std::string& item : split_ws(tk_.call({c, "find", "all"}))) {
      if (tk_.call({c, "type", item}) != "text" || tk_.call({c, "itemcget", item, "-state"}) == "hidden") continue;
      const std::string text = tk_.call({c, "itemcget", item, "-text"});
      if (text.empty()) continue;
      const std::vector<std::string> box = split_ws(tk_.call({c, "bbox", item}));
      if (box.size() != 4) continue;
      // The box holds a pixel of slack on each side.
      const int x1 = number(box[0]) + 1, y1 = number(box[1]) + 1, x2 = number(box[2]) - 1, y2 = number(box[3]) - 1;
      if (x1 < left || y1 < top || x2 > right || y2 > bottom)
        problems.push_back({c + " text " + item, "Canvas", text, 0, 0,
                            "drawn at " + tk_.call({"list", x1, y1, x2, y2}) + ", outside what the canvas shows (" +
                                tk_.call({"list", left, top, right, bottom}) + ")"});
    }
  }

  void check(const std::string& w) {
    const std::string cls = tk_.call({"winfo", "class", w});
    if (cls == "Canvas") check_canvas(w);
    if (!checked(cls)) return;
    const int given = span(w).second;
    const bool entry = one_of(cls, {"Entry", "TEntry"});
    const std::string chars = entry ? "" : tk_.call({w, "cget", "-width"});
    int need = natural_width(w, chars);
    if (cls == "TEntry") need = std::max(need, placeholder_width(w));
    if (need > given) {
      add(w, need, given, "asks for more width than it was given");
      return;
    }
    // A label that asks for no width of its own and fits its text to what
    // it gets: an ellipsis at its end means the layout cut it.
    if (one_of(cls, {"Label", "TLabel"}) && number(chars) != 0 && !options_.may_elide.contains(w)) {
      const std::string text = text_of(w, false);
      if (text.size() > 3 && text.compare(text.size() - 3, 3, ELLIPSIS) == 0) {
        add(w, need, given, "shortened with an ellipsis where the layout may not cut it");
        return;
      }
    }
    const auto [y, height] = rows(w);
    if (number(tk_.call({"winfo", "reqheight", w})) > height) {
      const int need_height = text_height(w, cls);
      if (need_height > height) {
        add(w, need_height, height, "asks for more height than it was given");
        return;
      }
    }
    // Inside every window that holds it, or it is clipped there; up and
    // down only as far as the canvas it scrolls in, if any.
    const auto [x, width] = span(w);
    bool scrolled = false;
    for (std::string a = tk_.call({"winfo", "parent", w}); !a.empty(); a = tk_.call({"winfo", "parent", a})) {
      const auto [ax, aw] = span(a);
      if (x < ax || x + width > ax + aw) {
        add(w, x + width - ax, aw, "reaches outside " + a);
        return;
      }
      scrolled = scrolled || tk_.call({"winfo", "class", a}) == "Canvas";
      const auto [ay, ah] = rows(a);
      if (!scrolled && (y < ay || y + height > ay + ah)) {
        add(w, y + height - ay, ah, "reaches above or below " + a);
        return;
      }
      if (tk_.call({"winfo", "toplevel", a}) == a) break;
    }
  }
};

}  // namespace

std::vector<FitProblem> fit_problems(tk::Interp& tk, const std::string& root, const FitOptions& options) {
  Walk walk(tk, options);
  walk.visit(root, tk.call({"winfo", "toplevel", root}));
  return walk.problems;
}

std::string describe(const std::vector<FitProblem>& problems) {
  std::ostringstream out;
  for (const FitProblem& p : problems) {
    out << "  " << p.path << " (" << p.widget_class << ") \"" << p.text << "\": " << p.why;
    if (p.need != 0 || p.given != 0) out << " (needs " << p.need << " px, has " << p.given << ")";
    out << "\n";
  }
  return out.str();
}

}  // namespace pelbo::testing
