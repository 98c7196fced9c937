#include "tk/style.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/numfmt.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/palette.h"

namespace pelbo::tk {

// Element and style names belong to the interpreter, so they are counted
// across kits: a second kit in the same interpreter (the gallery's page
// sheets) never takes a name again.
namespace {
std::atomic<int> element_names{0};

// ttk answers every change to a style, a new one included, with
// <<ThemeChanged>> sent to every widget at the next idle turn, and each
// widget then lays itself out and draws itself again, shown or not: while
// the window fills in, every first use of a look redrew the whole window.
// The kit makes each style once under a fresh name and never changes it, so
// a new style concerns no widget that exists yet. The event is sent on only
// for a change of the theme itself (a kit's start).
constexpr const char* THEME_CHANGED = "::ttk::ThemeChanged";
constexpr const char* THEME_CHANGED_EVERYWHERE = "::ttk::PelboThemeChangedEverywhere";
constexpr const char* THEME_CHANGE_DUE = "::pelbo_theme_change_due";

void send_theme_changes_only_when_due(Interp& tk) {
  if (tk.call({"info", "commands", THEME_CHANGED}).empty() ||
      !tk.call({"info", "commands", THEME_CHANGED_EVERYWHERE}).empty())
    return;
  tk.call({"rename", THEME_CHANGED, THEME_CHANGED_EVERYWHERE});
  const std::string name = tk.command([&tk](const std::vector<std::string>&) {
    if (tk.call({"set", THEME_CHANGE_DUE}) != "1") return;
    tk.call({"set", THEME_CHANGE_DUE, 0});
    tk.call({THEME_CHANGED_EVERYWHERE});
  });
  tk.call({"rename", name, THEME_CHANGED});
}
}  // namespace

int scaled(double value, double scale, int floor) {
  return std::max(floor, static_cast<int>(std::nearbyint(value * scale)));
}

NineSlice nine_slice(double radius, double edge_width, double scale) {
  NineSlice n;
  n.radius = scaled(radius, scale);
  n.edge = edge_width > 0 ? scaled(edge_width, scale, 1) : 0;
  n.border = std::max(n.radius, n.edge) + 1;
  n.side = 2 * n.border + 32;
  return n;
}

std::string element_key(const ElementLook& look, double scale) {
  NineSlice n = nine_slice(look.radius, look.edge.empty() ? 0 : look.edge_width, scale);
  return "r" + std::to_string(n.radius) + "/f" + (look.fill.empty() ? look.outside : look.fill) + "/e" +
         (n.edge ? look.edge + "x" + std::to_string(n.edge) : "-") + "/o" + look.outside + "/s" + fixed(scale, 3);
}

RgbaImage draw_element(const ElementLook& look, double scale) {
  NineSlice n = nine_slice(look.radius, look.edge.empty() ? 0 : look.edge_width, scale);
  Drawing d(n.side, n.side, 4);
  d.clear(parse_color(look.outside));
  Rgba fill = parse_color(look.fill.empty() ? look.outside : look.fill);
  if (n.edge) d.rounded_rect(0, 0, n.side, n.side, n.radius, fill, parse_color(look.edge), n.edge);
  else d.rounded_rect(0, 0, n.side, n.side, n.radius, fill);
  return d.reduce();
}

StyleKit::StyleKit(Interp& tk_, double scale_) : tk(tk_), scale(scale_) {
  send_theme_changes_only_when_due(tk);
  tk.call({"set", THEME_CHANGE_DUE, 1});
  tk.call({"ttk::style", "theme", "use", "clam"});
  tk.call({"ttk::style", "configure", ".", "-background", BG, "-foreground", TEXT, "-troughcolor", BORDER,
           "-bordercolor", BORDER, "-lightcolor", CARD, "-darkcolor", CARD, "-selectbackground", BORDER_HI,
           "-selectforeground", TEXT, "-fieldbackground", SURFACE, "-insertcolor", TEXT, "-focuscolor", CYAN});
  // The drop-down lists of comboboxes are plain listboxes.
  tk.call({"option", "add", "*TCombobox*Listbox.background", CARD_ALT});
  tk.call({"option", "add", "*TCombobox*Listbox.foreground", TEXT});
  tk.call({"option", "add", "*TCombobox*Listbox.selectBackground", BORDER_HI});
  tk.call({"option", "add", "*TCombobox*Listbox.selectForeground", TEXT});
  tk.call({"option", "add", "*TCombobox*Listbox.borderWidth", 0});
  tk.call({"option", "add", "*TCombobox*Listbox.highlightThickness", 0});
}

RgbaImage widen_middle(const RgbaImage& picture, int border, int width, int height) {
  const int middle_w = picture.width - 2 * border, middle_h = picture.height - 2 * border;
  if (middle_w <= 0 || middle_h <= 0 || (width <= middle_w && height <= middle_h)) return picture;
  width = std::max(width, middle_w);
  height = std::max(height, middle_h);
  RgbaImage out(2 * border + width, 2 * border + height);
  // Output column or row -> the picture's: the borders as they are, the
  // middle from the picture's first middle one.
  auto from = [border](int at, int wide, int drawn) { return at < border ? at : at < border + wide ? border : at - wide + drawn; };
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row = picture.at(0, from(y, height, middle_h));
    uint8_t* to = out.at(0, y);
    for (int x = 0; x < out.width; ++x) std::copy_n(row + 4 * from(x, width, middle_w), 4, to + 4 * x);
  }
  return out;
}

std::string StyleKit::photo(const ElementLook& look, const ElementMiddle& middle) {
  const int width = px(middle.width), height = px(middle.height);
  std::string key = element_key(look, scale) + "/m" + std::to_string(width) + "x" + std::to_string(height);
  auto it = photos_.find(key);
  if (it != photos_.end()) return it->second;
  NineSlice n = nine_slice(look.radius, look.edge.empty() ? 0 : look.edge_width, scale);
  std::string name = make_photo(tk, widen_middle(draw_element(look, scale), n.border, width, height));
  photos_.emplace(key, name);
  return name;
}

std::string StyleKit::element(const StateLooks& looks, const ElementMiddle& middle) {
  auto it = elements_.find({looks, middle});
  if (it != elements_.end()) return it->second;
  std::vector<Arg> images = {photo(looks.normal, middle)};
  // The first matching state wins.
  if (looks.disabled) images.insert(images.end(), {"disabled", photo(*looks.disabled, middle)});
  if (looks.pressed) images.insert(images.end(), {list({"pressed", "!disabled"}), photo(*looks.pressed, middle)});
  if (looks.hover) images.insert(images.end(), {list({"active", "!disabled"}), photo(*looks.hover, middle)});
  if (looks.focus) images.insert(images.end(), {list({"focus", "!disabled"}), photo(*looks.focus, middle)});
  std::string name = "Pelbo" + std::to_string(++element_names) + ".rounded";
  NineSlice n = nine_slice(looks.normal.radius, looks.normal.edge.empty() ? 0 : looks.normal.edge_width, scale);
  // The smallest size stays the corners and one pixel of middle each way,
  // however wide the image's middle is.
  const int least = 2 * n.border + 2;
  tk.call({"ttk::style", "element", "create", name, "image", list(images), "-border", n.border, "-padding", 0, "-sticky",
           "nsew", "-width", least, "-height", least});
  elements_.emplace(std::pair{looks, middle}, name);
  return name;
}

std::string StyleKit::style(const std::string& key, const std::string& kind,
                            const std::function<void(const std::string& name)>& make) {
  auto full = kind + "|" + key;
  auto it = styles_.find(full);
  if (it != styles_.end()) return it->second;
  std::string name = "Pelbo" + std::to_string(++element_names) + "." + kind;
  make(name);
  styles_.emplace(full, name);
  return name;
}

std::string StyleKit::shape(const std::string& key, const std::function<RgbaImage()>& draw) {
  auto it = shapes_.find(key);
  if (it != shapes_.end()) return it->second;
  std::string name = make_photo(tk, draw());
  shapes_.emplace(key, name);
  return name;
}

std::string StyleKit::disc(int diameter, const std::string& fill) {
  return shape("disc/" + std::to_string(diameter) + "/" + fill, [&] {
    Drawing d(diameter, diameter, 4);
    d.circle(diameter / 2.0, diameter / 2.0, diameter / 2.0, parse_color(fill));
    return d.reduce();
  });
}

std::string StyleKit::pill(int w, int h, double radius, const std::string& fill, const std::string& edge) {
  std::string key = "pill/" + std::to_string(w) + "x" + std::to_string(h) + "/" + fixed(radius, 2) + "/" + fill + "/" + edge;
  return shape(key, [&] {
    Drawing d(std::max(1, w), std::max(1, h), 4);
    std::optional<Rgba> e;
    if (!edge.empty()) e = parse_color(edge);
    d.rounded_rect(0, 0, w, h, radius, parse_color(fill), e, std::max(1, scaled(1, scale)));
    return d.reduce();
  });
}

std::string StyleKit::child(const std::string& parent, const std::string& prefix) {
  return (parent == "." ? "" : parent) + "." + prefix + std::to_string(++counter_);
}

}  // namespace pelbo::tk
