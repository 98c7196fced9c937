#include "app_window/textbox.h"

#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

namespace {
// The text is made before the scrollbar that scrolls it.
std::string make_text(tk::StyleKit& kit, const tk::Card& frame, const TextBoxLook& look) {
  std::string t = frame.path + ".text";
  kit.tk.call({"text", t, "-background", look.fill, "-foreground", look.text, "-insertbackground", look.text,
               "-selectbackground", BORDER_HI, "-selectforeground", look.text, "-font", look.font, "-borderwidth", 0,
               "-highlightthickness", 0, "-relief", "flat", "-wrap", "word", "-padx", kit.px(6), "-pady", kit.px(4),
               "-width", look.width_chars, "-height", look.height_lines, "-undo", 1});
  return t;
}
}  // namespace

TextBox::TextBox(tk::StyleKit& kit, const std::string& parent, const TextBoxLook& look)
    : frame(kit, parent, {look.fill, look.outside, look.radius, look.edge, 1, 6}),
      path(frame.path),
      text(make_text(kit, frame, look)),
      scrollbar(kit, frame.path, {text, "yview"}, look.fill, kit.scale),
      kit_(kit) {
  tk::Interp& tk = kit.tk;
  tk.call({text, "configure", "-yscrollcommand", scrollbar.set_command()});
  tk.call({"grid", text, "-row", 0, "-column", 0, "-sticky", "nsew"});
  tk.call({"grid", scrollbar.path, "-row", 0, "-column", 1, "-sticky", "ns"});
  tk.call({"grid", "rowconfigure", frame.path, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", frame.path, 0, "-weight", 1});
  register_scroll_target(tk, text, [&tk, t = text](int pixels) {
    if (pixels != 0) tk.call({t, "yview", "scroll", pixels, "pixels"});
  });
}

void TextBox::set(const std::string& content) {
  kit_.tk.call({text, "delete", "1.0", "end"});
  kit_.tk.call({text, "insert", "end", content});
}

std::string TextBox::get() const { return kit_.tk.call({text, "get", "1.0", "end-1c"}); }

}  // namespace pelbo
