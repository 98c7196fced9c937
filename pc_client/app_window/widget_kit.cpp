#include "app_window/widget_kit.h"

#include <cmath>

#include "app_window/fitting.h"
#include "base/text.h"
#include "base/utf8.h"
#include "imaging/resample.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

WidgetKit::WidgetKit(tk::Interp& tk_, double scale_, std::optional<std::vector<std::string>> icon_fonts)
    : tk(tk_), scale(scale_), fonts(tk_, scale_), icons(tk_, scale_, std::move(icon_fonts)), style(tk_, scale_) {}

int WidgetKit::px(double value) const { return static_cast<int>(std::nearbyint(value * scale)); }

std::string WidgetKit::glyph(const std::string& name) const {
  if (fonts.icon.empty() || !icons.path) return {};
  auto code = icon_code_point(name);
  if (!code) return {};
  std::string out;
  utf8::append(out, *code);
  return out;
}

ButtonStyle WidgetKit::button_style(const std::string& kind) {
  if (kind == "primary") return {CYAN, "#67E8F9", BG, "", 0, BG, true};
  if (kind == "ghost") return {"", CARD_ALT, MUTED, "", 0, MUTED, false};
  if (kind == "success") return {GREEN, "#34D399", BG, "", 0, BG, true};
  if (kind == "danger") return {RED, "#F87171", "#FFFFFF", "", 0, "#FFFFFF", true};
  if (kind == "outline") return {"", tint(CYAN, 0.12, SURFACE), CYAN, tint(CYAN, 0.45, SURFACE), 1, CYAN, false};
  return {CARD_ALT, BORDER, TEXT, BORDER, 1, SOFT, false};
}

std::string WidgetKit::background_of(const std::string& widget) {
  try {
    return tk.call({widget, "cget", "-background"});
  } catch (const tk::TclError&) {
  }
  try {
    std::string st = tk.call({widget, "cget", "-style"});
    if (st.empty()) st = tk.call({"winfo", "class", widget});
    std::string bg = tk.call({"ttk::style", "lookup", st, "-background"});
    if (!bg.empty()) return bg;
  } catch (const tk::TclError&) {
  }
  return BG;
}

tk::Button WidgetKit::button(const std::string& parent, const std::string& text, std::function<void()> command,
                             const ButtonOptions& o) {
  ButtonStyle s = button_style(o.kind);
  tk::ButtonLook look;
  look.fill = s.fill;
  look.hover = s.hover;
  look.text = s.text;
  look.edge = s.edge;
  look.edge_width = s.edge_width;
  look.radius = 10;
  look.outside = background_of(parent);
  look.font = s.semibold ? fonts.s(o.font_size) : fonts(o.font_size);
  if (!o.icon.empty()) look.icon = icons.get(o.icon, 14, o.icon_color.empty() ? s.icon_color : o.icon_color);
  look.height = o.height;
  look.width = o.width > 0 ? o.width : (text.empty() ? 0 : 28);
  return tk::Button(style, parent, text, std::move(command), look);
}

tk::EntryLook WidgetKit::field_look(const std::string& font, double width, double height) {
  tk::EntryLook look;
  look.fill = SURFACE;
  look.edge = BORDER;
  look.focus_edge = tint(CYAN, 0.55, SURFACE);
  look.outside = CARD;
  look.text_color = TEXT;
  look.placeholder_color = DIM;
  look.font = font;
  look.width = width;
  look.height = height;
  return look;
}

tk::DropdownLook WidgetKit::choice_look(const std::string& font) {
  tk::DropdownLook look;
  look.fill = SURFACE;
  look.hover = CARD_ALT;
  look.edge = BORDER;
  look.focus_edge = BORDER_HI;
  look.outside = CARD;
  look.text = TEXT;
  look.arrow = SOFT;
  look.font = font;
  look.radius = 8;
  look.height = 30;
  return look;
}

WidgetKit::SliderStyle WidgetKit::slider_style(const std::string& accent) { return {BORDER, accent, TEXT, accent}; }

tk::Card WidgetKit::card(const std::string& parent, const std::string& bg) {
  return tk::Card(style, parent, {bg, background_of(parent), 16, BORDER, 1, 1});
}

std::string WidgetKit::card_header(const tk::Card& card, const std::string& title, const std::string& icon,
                                   const std::string& note) {
  const std::string& bg = card.look.fill;
  std::string row = style.child(card.path, "head");
  tk.call({"frame", row, "-background", bg, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"pack", row, "-side", "top", "-fill", "x", "-padx", px(16), "-pady", list({px(12), px(8)})});
  if (!icon.empty()) {
    std::string img = icons.get(icon, 14, DIM);
    if (!img.empty()) {
      std::string holder = style.child(row, "icon");
      tk.call({"frame", holder, "-background", bg, "-width", px(16), "-height", px(20)});
      tk.call({"pack", "propagate", holder, 0});
      tk.call({"pack", holder, "-side", "left"});
      std::string l = style.child(holder, "img");
      tk.call({"label", l, "-image", img, "-background", bg, "-borderwidth", 0});
      tk.call({"place", l, "-relx", 0.5, "-rely", 0.5, "-anchor", "center"});
    }
  }
  tk::Label t(style, row, to_upper_ascii(title), {MUTED, bg, fonts.s(11)});
  tk.call({"pack", t.path, "-side", "left", "-padx", list({icon.empty() ? 0 : px(8), 0})});
  if (!note.empty()) {
    tk::Label n(style, row, "\u00b7 " + note, {DIM, bg, fonts(11)});
    tk.call({"pack", n.path, "-side", "left", "-padx", list({px(6), 0})});
  }
  std::string slot = style.child(row, "slot");
  tk.call({"frame", slot, "-background", bg, "-borderwidth", 0});
  tk.call({"pack", slot, "-side", "right"});
  return slot;
}

PageHeader WidgetKit::page_header(const std::string& parent, const std::string& title, const std::string& subtitle) {
  PageHeader h;
  h.frame = style.child(parent, "pagehead");
  tk.call({"frame", h.frame, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", "columnconfigure", h.frame, 0, "-weight", 1});
  std::string left = style.child(h.frame, "titles");
  tk.call({"frame", left, "-background", BG, "-borderwidth", 0});
  tk.call({"grid", left, "-row", 0, "-column", 0, "-sticky", "ew"});
  tk::Label t(style, left, title, {TEXT, BG, fonts.s(22)});
  tk.call({"pack", t.path, "-side", "top", "-anchor", "w"});
  // The subtitle wraps where the right-hand slot leaves it too little room.
  tk::Label s(style, left, subtitle, {MUTED, BG, fonts(12)});
  tk.call({s.path, "configure", "-justify", "left"});
  tk.call({"pack", s.path, "-side", "top", "-fill", "x", "-pady", list({px(2), 0})});
  wrap_to_width(tk, s.path);
  h.subtitle = s.path;
  h.right = style.child(h.frame, "right");
  tk.call({"frame", h.right, "-background", BG, "-borderwidth", 0});
  tk.call({"grid", h.right, "-row", 0, "-column", 1, "-sticky", "e"});
  return h;
}

std::string WidgetKit::pill_image(double width, double height, const std::string& fill, const std::string& outline,
                                  double radius) {
  int w = std::max(1, px(width)), h = std::max(1, px(height)), r = px(radius);
  std::string key = std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(r) + "/" + fill + "/" + outline;
  return style.shape("pill/" + key, [&] {
    tk::Drawing d(w, h, 3);
    std::optional<tk::Rgba> f;
    if (!fill.empty()) f = tk::parse_color(fill);
    d.rounded_rect(0, 0, w, h, r, f, tk::parse_color(outline), 1);
    return d.reduce(true);
  });
}

std::string WidgetKit::legend(const std::string& parent, const std::string& color, const std::string& text) {
  int d = std::max(1, px(10));
  std::string dot = style.shape("legend/" + std::to_string(d) + "/" + color, [&] {
    tk::Drawing drawing(d, d, 3);
    drawing.circle(d / 2.0, d / 2.0, d / 2.0, tk::parse_color(color));
    return drawing.reduce(true);
  });
  std::string bg = background_of(parent);
  std::string path = style.child(parent, "legend");
  tk.call({"label", path, "-image", dot, "-compound", "left", "-text", " " + text, "-font", fonts(12), "-foreground",
           SOFT, "-background", bg, "-borderwidth", 0, "-padx", 0, "-pady", 0, "-height", px(20)});
  return path;
}

RgbaImage WidgetKit::avatar(int p) {
  p = std::max(1, p);
  tk::Drawing d(p, p, 4);
  d.circle(p / 2.0, p / 2.0, p / 2.0, tk::parse_color(tint(CYAN, 0.18, SURFACE)));
  d.ring(p / 2.0, p / 2.0, p / 2.0, 1.0, tk::parse_color(tint(CYAN, 0.55, SURFACE)));
  if (auto bolt = icons.glyph_image("bolt", 2 * p, CYAN)) d.paste_big(*bolt, std::floor((4 * p - 2 * p) / 2.0), std::floor((4 * p - 2 * p) / 2.0));
  return resize_lanczos3(d.big(), p, p);
}

}  // namespace pelbo
