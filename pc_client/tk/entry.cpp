#include "tk/entry.h"

#include <algorithm>

#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {
namespace {
const char* const MASK = "\u2022";
}

struct Entry::State {
  StyleKit& kit;
  std::string path, placeholder;
  bool masked = false;
  bool shown = false;

  void show_placeholder() {
    if (placeholder.empty() || shown) return;
    Interp& tk = kit.tk;
    shown = true;
    tk.call({path, "state", "alternate"});
    if (masked) tk.call({path, "configure", "-show", ""});
    tk.call({path, "insert", 0, placeholder});
  }

  void hide_placeholder() {
    if (!shown) return;
    Interp& tk = kit.tk;
    shown = false;
    tk.call({path, "delete", 0, "end"});
    tk.call({path, "state", "!alternate"});
    if (masked) tk.call({path, "configure", "-show", MASK});
  }
};

Entry::Entry(StyleKit& kit, const std::string& parent, const EntryLook& look, const std::string& placeholder,
             bool masked)
    : state_(std::make_shared<State>(State{kit, {}, placeholder, masked})) {
  Interp& tk = kit.tk;
  ElementLook normal{look.radius, look.fill, look.edge, 1, look.outside};
  ElementLook focused = normal;
  focused.edge = look.focus_edge;
  ElementLook off = normal;
  off.fill = look.outside;
  StateLooks looks{normal, std::nullopt, std::nullopt, off, focused};
  int line = std::stoi(tk.call({"font", "metrics", look.font, "-linespace"}));
  int h = kit.px(look.height);
  int pad_y = std::max(0, (h - line) / 2);
  auto padding = list({kit.px(12), pad_y, kit.px(12), std::max(0, h - line - pad_y)});
  std::string key = std::to_string(h) + "|" + element_key(normal, kit.scale) + "|" + look.focus_edge + "|" + look.text_color + "|" +
                    look.placeholder_color + "|" + look.font;
  style = kit.style(key, "TEntry", [&](const std::string& name) {
    std::string element = kit.element(looks);
    tk.call({"ttk::style", "layout", name,
             list({element, "-sticky", "nsew", "-children",
                         list({"Entry.padding", "-sticky", "nsew", "-children",
                               list({"Entry.textarea", "-sticky", "nsew"})})})});
    tk.call({"ttk::style", "configure", name, "-foreground", look.text_color, "-fieldbackground", look.fill,
             "-background", look.fill, "-insertcolor", look.text_color, "-selectbackground", look.edge,
             "-selectforeground", look.text_color, "-borderwidth", 0, "-insertwidth", std::max(1, kit.px(1)), "-padding", padding});
    // The placeholder is shown in the "alternate" state.
    tk.call({"ttk::style", "map", name, "-foreground", list({"alternate", look.placeholder_color}),
             "-selectbackground", list({"focus", look.focus_edge})});
  });
  path = kit.child(parent, "entry");
  tk.call({"ttk::entry", path, "-style", style, "-font", look.font});
  if (look.width > 0) {
    int avg = std::max(1, std::stoi(tk.call({"font", "measure", look.font, "0"})));
    tk.call({path, "configure", "-width", std::max(1, (kit.px(look.width) - 2 * kit.px(12)) / avg)});
  } else {
    // As wide as the layout makes it: it asks for no width of its own.
    tk.call({path, "configure", "-width", 1});
  }
  state_->path = path;
  if (masked) tk.call({path, "configure", "-show", MASK});
  auto st = state_;
  tk.call({"bind", path, "<FocusIn>", tk.command([st](const std::vector<std::string>&) { st->hide_placeholder(); }, path)});
  tk.call({"bind", path, "<FocusOut>", tk.command([st](const std::vector<std::string>&) {
             if (st->kit.tk.call({st->path, "get"}).empty()) st->show_placeholder();
           }, path)});
  state_->show_placeholder();
}

bool Entry::placeholder_shown() const { return state_->shown; }

int Entry::placeholder_width() const {
  Interp& tk = state_->kit.tk;
  const std::string font = tk.call({path, "cget", "-font"});
  const int chars = std::stoi(tk.call({path, "cget", "-width"}));
  const int average = std::stoi(tk.call({"font", "measure", font, "0"}));
  const int inner = std::stoi(tk.call({"winfo", "reqwidth", path})) - chars * average;
  return inner + std::stoi(tk.call({"font", "measure", font, state_->placeholder}));
}

std::string Entry::get() const { return state_->shown ? std::string() : state_->kit.tk.call({path, "get"}); }

void Entry::set(const std::string& text) {
  Interp& tk = state_->kit.tk;
  state_->hide_placeholder();
  tk.call({path, "delete", 0, "end"});
  tk.call({path, "insert", 0, text});
  if (text.empty() && tk.call({"focus"}) != path) state_->show_placeholder();
}

void Entry::set_enabled(bool enabled) { state_->kit.tk.call({path, "state", enabled ? "!disabled" : "disabled"}); }

}  // namespace pelbo::tk
