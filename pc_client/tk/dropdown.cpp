#include "tk/dropdown.h"

#include <algorithm>

#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/palette.h"
#include "tk/style.h"

namespace pelbo::tk {

Dropdown::Dropdown(StyleKit& kit, const std::string& parent, const std::vector<std::string>& values,
                   const DropdownLook& look, bool editable, std::function<void(const std::string&)> command)
    : kit_(kit), editable_(editable) {
  Interp& tk = kit.tk;
  ElementLook normal{look.radius, look.fill, look.edge, 1, look.outside};
  ElementLook over = normal, focused = normal, off = normal;
  over.fill = look.hover;
  focused.edge = look.focus_edge;
  off.fill = look.outside;
  StateLooks looks{normal, over, std::nullopt, off, focused};
  int line = std::stoi(tk.call({"font", "metrics", look.font, "-linespace"}));
  int h = kit.px(look.height), pad_y = std::max(0, (h - line) / 2);
  auto padding = list({kit.px(12), pad_y, kit.px(4), std::max(0, h - line - pad_y)});
  std::string key = std::to_string(h) + "|" + element_key(normal, kit.scale) + "|" + look.hover + "|" + look.focus_edge + "|" + look.text + "|" +
                    look.font + "|" + look.arrow;
  style = kit.style(key, "TCombobox", [&](const std::string& name) {
    std::string field = kit.element(looks);
    // The chevron, drawn with room to its right.
    int size = kit.px(10), room = kit.px(12);
    std::string chevron = kit.shape("chevron/" + std::to_string(size) + "/" + look.arrow, [&] {
      Drawing d(size + room, size, 4);
      double s = size, t = std::max(1.5, s * 0.16);
      d.polygon({{0, s * 0.3}, {t, s * 0.3 - t * 0.7}, {s / 2, s * 0.68 - t}, {s - t, s * 0.3 - t * 0.7}, {s, s * 0.3},
                 {s / 2, s * 0.68 + t * 0.3}},
                parse_color(look.arrow));
      return d.reduce();
    });
    std::string arrow = name + ".chevron";
    tk.call({"ttk::style", "element", "create", arrow, "image", chevron, "-sticky", "e"});
    tk.call({"ttk::style", "layout", name,
             list({field, "-sticky", "nsew", "-children",
                   list({arrow, "-side", "right", "-sticky", "", "Combobox.padding", "-sticky", "nsew", "-children",
                         list({"Combobox.textarea", "-sticky", "nsew"})})})});
    tk.call({"ttk::style", "configure", name, "-foreground", look.text, "-background", look.fill, "-fieldbackground",
             look.fill, "-selectbackground", BORDER_HI, "-selectforeground", look.text, "-insertcolor", look.text,
             "-arrowcolor", look.arrow, "-borderwidth", 0, "-padding", padding});
    tk.call({"ttk::style", "map", name, "-foreground", list({"disabled", DIM}), "-selectbackground",
             list({"readonly", look.fill}), "-selectforeground", list({"readonly", look.text})});
  });
  path = kit.child(parent, "drop");
  int avg = std::max(1, std::stoi(tk.call({"font", "measure", look.font, "0"})));
  std::vector<Arg> items(values.begin(), values.end());
  tk.call({"ttk::combobox", path, "-style", style, "-font", look.font, "-values", list(items), "-state",
           editable ? "normal" : "readonly", "-width", std::max(1, (kit.px(look.width) - kit.px(46)) / avg),
           "-takefocus", 0,
           "-cursor", editable ? "xterm" : "hand2"});
  if (!values.empty()) tk.call({path, "set", values.front()});
  if (command) {
    tk.call({"bind", path, "<<ComboboxSelected>>", tk.command([&tk, p = path, command](const std::vector<std::string>&) {
               command(tk.call({p, "get"}));
             }, path)});
  }
}

std::string Dropdown::get() const { return kit_.tk.call({path, "get"}); }

void Dropdown::set(const std::string& value) { kit_.tk.call({path, "set", value}); }

void Dropdown::set_enabled(bool enabled) {
  kit_.tk.call({path, "state", enabled ? "!disabled" : "disabled"});
  if (enabled && !editable_) kit_.tk.call({path, "state", "readonly"});  // a fixed list stays choose-only
}

}  // namespace pelbo::tk
