#include "app_window/scroll.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tk/canvas_bar.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

namespace {

// The targets of each interpreter, by widget path.
std::map<tk::Interp*, std::map<std::string, std::function<void(int)>>>& targets() {
  static std::map<tk::Interp*, std::map<std::string, std::function<void(int)>>> all;
  return all;
}

int pixels_of(double value, double scale) { return std::max(1, static_cast<int>(std::nearbyint(value * scale))); }

}  // namespace

void register_scroll_target(tk::Interp& tk, const std::string& widget, std::function<void(int)> scroll_pixels) {
  targets()[&tk][widget] = std::move(scroll_pixels);
  // The clean-up command deletes itself: a command owned by the widget would
  // be gone before this binding runs.
  auto name = std::make_shared<std::string>();
  *name = tk.command([&tk, widget, name](const std::vector<std::string>& a) {
    if (a.empty() || a[0] != widget) return;
    auto it = targets().find(&tk);
    if (it != targets().end()) it->second.erase(widget);
    tk.delete_command(*name);
  });
  tk.call({"bind", widget, "<Destroy>", "+" + tk.call({"list", *name, "%W"})});
}

std::optional<std::string> find_scroll_target(tk::Interp& tk, const std::string& widget) {
  auto it = targets().find(&tk);
  if (it == targets().end()) return std::nullopt;
  std::string w = widget;
  while (!w.empty()) {
    if (it->second.count(w)) return w;
    if (w == ".") break;
    w = tk.call({"winfo", "parent", w});
  }
  return std::nullopt;
}

bool route_wheel(tk::Interp& tk, const std::string& widget, int delta) {
  auto target = find_scroll_target(tk, widget);
  if (!target) return false;
  int pixels = static_cast<int>(std::trunc(-0.4 * delta));
  targets()[&tk][*target](pixels);
  return true;
}

ThumbGeometry thumb_geometry(double first, double last, int height, double scale) {
  ThumbGeometry g;
  const double thickness = pixels_of(6, scale);
  g.pad = thickness / 2 + pixels_of(3, scale);
  g.span = std::max(1.0, height - 2 * g.pad);
  g.top = g.pad + first * g.span;
  g.bottom = g.pad + last * g.span;
  const double min_len = pixels_of(22, scale);
  if (g.bottom - g.top < min_len) {
    double shortfall = min_len - (g.bottom - g.top);
    g.top = std::max(g.pad, g.top - shortfall * first);
    g.bottom = std::min(g.top + min_len, g.pad + g.span);
  }
  g.shown = !(first <= 0 && last >= 1);
  return g;
}

struct ThinScrollbar::State {
  tk::StyleKit& kit;
  std::string path;
  std::vector<std::string> command;
  double scale;
  double first = 0, last = 1;
  std::optional<std::pair<double, double>> drag;  // (y at press, first at press)
  std::unique_ptr<tk::CanvasBar> thumb;
  std::string set_cmd;

  ThumbGeometry geometry() const {
    return thumb_geometry(first, last, std::stoi(kit.tk.call({"winfo", "height", path})), scale);
  }

  void redraw() {
    ThumbGeometry g = geometry();
    if (!g.shown) {
      thumb->hide();
      return;
    }
    double half = pixels_of(6, scale) / 2.0;
    double x = std::stoi(kit.tk.call({"winfo", "width", path})) / 2.0;
    thumb->place(g.top - half, g.bottom + half, x);
  }

  void run(std::vector<tk::Arg> extra) {
    std::vector<tk::Arg> words(command.begin(), command.end());
    words.insert(words.end(), extra.begin(), extra.end());
    kit.tk.call(words);
  }

  void press(double y) {
    ThumbGeometry g = geometry();
    if (y >= g.top - 4 && y <= g.bottom + 4) drag = std::pair{y, first};
    else run({"scroll", y > g.bottom ? 1 : -1, "pages"});
  }

  void motion(double y) {
    if (!drag) return;
    run({"moveto", drag->second + (y - drag->first) / geometry().span});
  }
};

ThinScrollbar::ThinScrollbar(tk::StyleKit& kit, const std::string& master, std::vector<std::string> command,
                             const std::string& bg, double scale) {
  tk::Interp& tk = kit.tk;
  path = kit.child(master, "thinbar");
  state_ = std::make_shared<State>(State{kit, path, std::move(command), scale});
  tk.call({"canvas", path, "-width", pixels_of(12, scale), "-height", 1, "-background", bg, "-borderwidth", 0,
           "-highlightthickness", 0, "-takefocus", 0});
  state_->thumb = std::make_unique<tk::CanvasBar>(kit, path, pixels_of(6, scale), BORDER_HI, true);
  auto st = state_;
  auto bind = [&](const char* event, std::function<void(const std::vector<std::string>&)> fn, const char* subst) {
    std::string cmd = tk.command(std::move(fn), path);
    tk.call({"bind", path, event, *subst ? tk.call({"list", cmd, subst}) : cmd});
  };
  bind("<Configure>", [st](const std::vector<std::string>&) { st->redraw(); }, "");
  bind("<ButtonPress-1>", [st](const std::vector<std::string>& a) { st->press(std::stod(a.at(0))); }, "%y");
  bind("<B1-Motion>", [st](const std::vector<std::string>& a) { st->motion(std::stod(a.at(0))); }, "%y");
  bind("<ButtonRelease-1>", [st](const std::vector<std::string>&) {
    st->drag.reset();
    st->thumb->set_color(BORDER_HI);
  }, "");
  bind("<Enter>", [st](const std::vector<std::string>&) { st->thumb->set_color(DIM); }, "");
  bind("<Leave>", [st](const std::vector<std::string>&) {
    if (!st->drag) st->thumb->set_color(BORDER_HI);
  }, "");
  // The scrolled widget calls this, so it lives as long as that widget.
  const std::string& scrolled = state_->command.empty() ? path : state_->command.front();
  state_->set_cmd = tk.command([st](const std::vector<std::string>& a) {
    if (a.size() >= 2 && std::stoi(st->kit.tk.call({"winfo", "exists", st->path}))) {
      st->first = std::stod(a[0]);
      st->last = std::stod(a[1]);
      st->redraw();
    }
  }, !scrolled.empty() && scrolled[0] == '.' ? scrolled : path);
}

void ThinScrollbar::set(double first, double last) {
  state_->first = first;
  state_->last = last;
  state_->redraw();
}

std::string ThinScrollbar::set_command() const { return state_->set_cmd; }
double ThinScrollbar::first() const { return state_->first; }
double ThinScrollbar::last() const { return state_->last; }
bool ThinScrollbar::dragging() const { return state_->drag.has_value(); }
std::string ThinScrollbar::thumb_color() const { return state_->thumb->color(); }
ThumbGeometry ThinScrollbar::geometry() const { return state_->geometry(); }

struct ScrollArea::State {
  tk::Interp& tk;
  std::string canvas, holder, strut, window_item, bar;
  bool fill_height = true;
  bool shown = false;
  std::string region;
  int turns = 0;  // the bar's recent turns between shown and hidden
  bool turns_reset = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void canvas_resized() {
    tk.call({canvas, "itemconfigure", window_item, "-width", tk.call({"winfo", "width", canvas})});
    if (fill_height) tk.call({strut, "configure", "-height", tk.call({"winfo", "height", canvas})});
    sync();
  }

  void sync() {
    int cw = std::stoi(tk.call({"winfo", "width", canvas})), ch = std::stoi(tk.call({"winfo", "height", canvas}));
    if (cw <= 1 || ch <= 1) return;
    int req = std::stoi(tk.call({"winfo", "reqheight", holder}));
    std::string r = tk.call({"list", 0, 0, cw, std::max(req, ch)});
    if (r != region) {
      tk.call({canvas, "configure", "-scrollregion", r});
      region = r;
    }
    bool needed = req > ch + 1;
    if (needed == shown) return;
    // Content that wraps to the width it gets can be taller with the bar
    // (narrower) and shorter without it, and each sync may still see the
    // height laid out at the other width: after a few quick turns the bar
    // stays, so the two never take turns for good.
    if (!needed && turns >= 2) return;
    ++turns;
    if (!turns_reset) {
      turns_reset = true;
      std::weak_ptr<bool> alive = this->alive;
      tk.after(250, [this, alive] {
        if (alive.expired()) return;
        turns = 0;
        turns_reset = false;
      });
    }
    shown = needed;
    if (needed) {
      tk.call({"grid", bar, "-row", 0, "-column", 1, "-sticky", "ns", "-padx", list({2, 0}), "-pady", 4});
    } else {
      tk.call({"grid", "remove", bar});
      tk.call({canvas, "yview", "moveto", 0});
    }
  }
};

namespace {
// The area's frame and canvas, made before the scrollbar that scrolls the
// canvas; gives the canvas's path.
std::string make_area(tk::StyleKit& kit, const std::string& path, const std::string& bg) {
  kit.tk.call({"frame", path, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0});
  std::string canvas = path + ".canvas";
  kit.tk.call({"canvas", canvas, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0, "-yscrollincrement", 1,
               "-takefocus", 0});
  return canvas;
}
}  // namespace

ScrollArea::ScrollArea(tk::StyleKit& kit, const std::string& master, const std::string& bg, bool fill_height)
    : path(kit.child(master, "scroll")),
      canvas(make_area(kit, path, bg)),
      scrollbar(kit, path, {canvas, "yview"}, bg, kit.scale) {
  tk::Interp& tk = kit.tk;
  std::string holder = canvas + ".holder";
  body = holder + ".body";
  std::string strut = holder + ".strut";
  tk.call({"frame", holder, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", "columnconfigure", holder, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", holder, 0, "-weight", 1});
  tk.call({"frame", body, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", body, "-row", 0, "-column", 0, "-sticky", "nsew"});
  tk.call({"frame", strut, "-background", bg, "-width", 0, "-height", 1, "-borderwidth", 0});
  tk.call({"grid", strut, "-row", 0, "-column", 1, "-sticky", "ns"});
  std::string item = tk.call({canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", holder});
  tk.call({canvas, "configure", "-yscrollcommand", scrollbar.set_command()});
  tk.call({"grid", canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
  tk.call({"grid", "rowconfigure", path, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", path, 0, "-weight", 1});
  state_ = std::make_shared<State>(State{tk, canvas, holder, strut, item, scrollbar.path, fill_height});
  auto st = state_;
  tk.call({"bind", canvas, "<Configure>", tk.command([st](const std::vector<std::string>&) { st->canvas_resized(); }, canvas)});
  tk.call({"bind", holder, "<Configure>", tk.command([st](const std::vector<std::string>&) { st->sync(); }, holder)});
  register_scroll_target(tk, path, [st](int pixels) {
    if (st->shown && pixels != 0) st->tk.call({st->canvas, "yview", "scroll", pixels, "units"});
  });
}

void ScrollArea::scroll_pixels(int pixels) {
  if (state_->shown && pixels != 0) state_->tk.call({canvas, "yview", "scroll", pixels, "units"});
}

bool ScrollArea::scrollbar_shown() const { return state_->shown; }

}  // namespace pelbo
