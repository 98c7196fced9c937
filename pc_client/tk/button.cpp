#include "tk/button.h"

#include <algorithm>
#include <cmath>

#include "tk/color.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

namespace {

// A disabled button's text moves this far toward the disabled face.
constexpr double DISABLED_FADE = 0.4;

// The picture with each pixel's colour moved `amount` of the way to
// `toward`, its coverage kept: the icon fades exactly as the text beside it.
RgbaImage faded(RgbaImage picture, const std::string& toward, double amount) {
  const Rgba to = parse_color(toward);
  const double target[3] = {to.r * 255, to.g * 255, to.b * 255};
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      uint8_t* px = picture.at(x, y);
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::lround(px[c] + (target[c] - px[c]) * amount));
    }
  return picture;
}

}  // namespace

Button::Button(StyleKit& kit, const std::string& parent, const std::string& text, std::function<void()> command,
               const ButtonLook& look)
    : kit_(kit), look_(look), text_(text) {
  Interp& tk = kit.tk;
  path = kit.child(parent, "btn");
  tk.call({"ttk::button", path, "-text", text, "-cursor", "hand2", "-takefocus", 0});
  // The command is made after the widget so that it is dropped with it.
  if (command) tk.call({path, "configure", "-command", tk.command([command = std::move(command)](const std::vector<std::string>&) {
    command();
  }, path)});
  apply_style();
}

void Button::apply_style() {
  Interp& tk = kit_.tk;
  const ButtonLook& look = look_;
  const std::string base = look.fill.empty() ? look.outside : look.fill;
  const std::string hover = look.hover.empty() ? base : look.hover;
  ElementLook normal{look.radius, base, look.edge, look.edge_width, look.outside};
  ElementLook over = normal, down = normal, off = normal;
  over.fill = hover;
  down.fill = mix(hover, base, 0.5);  // pressed: half-way back from the hover colour
  off.fill = mix(base, look.outside, 0.45);
  if (!off.edge.empty()) off.edge = mix(off.edge, look.outside, 0.45);
  StateLooks looks{normal, over, down, off, std::nullopt};
  disabled_fill_ = off.fill;
  const std::string disabled_text = mix(look.text, off.fill, DISABLED_FADE);
  std::string key = element_key(normal, kit_.scale) + "|" + hover + "|" + look.text + "|" + look.font + "|" + look.anchor;
  style = kit_.style(key, "TButton", [&](const std::string& name) {
    std::string element = kit_.element(looks);
    tk.call({"ttk::style", "layout", name,
             list({element, "-sticky", "nsew", "-children",
                         list({"Button.padding", "-sticky", "nsew", "-children",
                               list({"Button.label", "-sticky", "nsew"})})})});
    tk.call({"ttk::style", "configure", name, "-foreground", look.text, "-background", base, "-font", look.font,
             "-anchor", look.anchor, "-space", kit_.px(6), "-relief", "flat", "-borderwidth", 0, "-width", 0});
    tk.call({"ttk::style", "map", name, "-foreground", list({"disabled", disabled_text}), "-background",
             list({"disabled", off.fill, "pressed", down.fill, "active", hover})});
  });
  tk.call({path, "configure", "-style", style});
  if (!look.icon.empty())
    tk.call({path, "configure", "-image", icon_value(look.icon), "-compound", text_.empty() ? "image" : "left"});
  apply_padding(text_);
}

std::string Button::icon_value(const std::string& photo) {
  if (photo.empty()) return {};
  // Kept for the last photo, so that a page's render of an unchanged
  // button makes no toolkit call.
  const std::string key = photo + "/" + disabled_fill_;
  if (key != image_key_) {
    const std::string dim = kit_.shape("faded/" + key, [&] {
      return faded(read_photo(kit_.tk, photo), disabled_fill_, DISABLED_FADE);
    });
    image_value_ = kit_.tk.call({"list", photo, "disabled", dim});
    image_key_ = key;
  }
  return image_value_;
}

void Button::set_icon(const std::string& photo) {
  look_.icon = photo;
  kit_.tk.call({path, "configure", "-image", icon_value(photo)});
}

void Button::set_look(const ButtonLook& look) {
  look_ = look;
  apply_style();
}

void Button::apply_padding(const std::string& text) {
  Interp& tk = kit_.tk;
  int h = kit_.px(look_.height);
  int icon_w = look_.icon.empty() ? 0 : std::stoi(tk.call({"image", "width", look_.icon}));
  int icon_h = look_.icon.empty() ? 0 : std::stoi(tk.call({"image", "height", look_.icon}));
  int line = text.empty() ? 0 : std::stoi(tk.call({"font", "metrics", look_.font, "-linespace"}));
  int content_h = std::max(line, icon_h);
  int pad_y = std::max(0, (h - content_h) / 2);
  int pad_y2 = std::max(0, h - content_h - pad_y);
  int pad_x;
  if (text.empty()) {
    int w = look_.width > 0 ? kit_.px(look_.width) : h;
    pad_x = std::max(0, (w - icon_w) / 2);
  } else {
    int text_w = std::stoi(tk.call({"font", "measure", look_.font, text}));
    int content_w = text_w + (icon_w ? icon_w + kit_.px(6) : 0);
    int want = look_.width > 0 ? kit_.px(look_.width) : 0;
    pad_x = std::max(kit_.px(14), (want - content_w) / 2);
  }
  tk.call({path, "configure", "-padding", list({pad_x, pad_y, pad_x, pad_y2})});
}

void Button::set_text(const std::string& text) {
  text_ = text;
  kit_.tk.call({path, "configure", "-text", text});
  apply_padding(text);
}

void Button::set_enabled(bool enabled) { kit_.tk.call({path, "state", enabled ? "!disabled" : "disabled"}); }

}  // namespace pelbo::tk
