#include "tk/segmented.h"

#include <algorithm>

#include "tk/color.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

struct Segmented::State {
  StyleKit& kit;
  std::string path, bg, font;
  std::vector<std::string> values;
  std::function<void(const std::string&)> command;
  SegmentedLook look;
  size_t chosen = 0;
  int hovered = -1;
  std::vector<int> lefts, widths;
  std::vector<std::string> pills, texts;
  int height = 0;

  void draw() {
    Interp& tk = kit.tk;
    int inset = kit.px(3), h = height - 2 * inset;
    for (size_t i = 0; i < values.size(); ++i) {
      const bool over = int(i) == hovered;
      std::string fill = i == chosen ? (over ? selected_hover : selected) : (over ? look.hover : "");
      std::string edge = i == chosen ? selected_edge : "";
      if (fill.empty()) {
        tk.call({path, "itemconfigure", pills[i], "-state", "hidden"});
      } else {
        tk.call({path, "itemconfigure", pills[i], "-image", kit.pill(widths[i], h, kit.px(7), fill, edge), "-state",
                 "normal"});
      }
      tk.call({path, "itemconfigure", texts[i], "-fill",
               i == chosen ? look.selected_text : (over ? look.hover_text : look.text)});
    }
  }

  std::string selected, selected_hover, selected_edge;

  void click(size_t i) {
    if (i >= values.size()) return;
    chosen = i;
    draw();
    if (command) command(values[i]);
  }
};

Segmented::Segmented(StyleKit& kit, const std::string& parent, const std::vector<std::string>& values,
                     const std::string& bg, const std::string& font, std::function<void(const std::string&)> command,
                     const SegmentedLook& look) {
  Interp& tk = kit.tk;
  path = kit.child(parent, "seg");
  state_ = std::make_shared<State>(State{kit, path, bg, font, values, std::move(command), look});
  State& st = *state_;
  st.selected = look.selected.empty() ? tint(CYAN, 0.2, look.track) : look.selected;
  st.selected_hover = look.selected_hover.empty() ? st.selected : look.selected_hover;
  st.selected_edge = look.selected_edge ? *look.selected_edge : tint(CYAN, 0.5, look.track);
  int inset = kit.px(3);
  st.height = kit.px(32);
  int x = inset;
  for (const auto& v : values) {
    int w = std::stoi(tk.call({"font", "measure", font, v})) + 2 * kit.px(14);
    st.lefts.push_back(x);
    st.widths.push_back(w);
    x += w;
  }
  int width = x + inset;
  tk.call({"canvas", path, "-width", width, "-height", st.height, "-background", bg, "-borderwidth", 0,
           "-highlightthickness", 0, "-takefocus", 0, "-cursor", "hand2"});
  tk.call({path, "create", "image", 0, 0, "-anchor", "nw", "-image",
           kit.pill(width, st.height, kit.px(10), look.track, look.track_edge)});
  for (size_t i = 0; i < values.size(); ++i) {
    st.pills.push_back(tk.call({path, "create", "image", st.lefts[i], inset, "-anchor", "nw", "-state", "hidden"}));
    st.texts.push_back(tk.call({path, "create", "text", st.lefts[i] + st.widths[i] / 2, st.height / 2, "-text",
                                values[i], "-font", font, "-anchor", "center"}));
  }
  st.draw();
  auto sp = state_;
  auto index_at = [sp](const std::string& xs) {
    int px = std::stoi(xs);
    for (size_t i = 0; i < sp->values.size(); ++i)
      if (px >= sp->lefts[i] && px < sp->lefts[i] + sp->widths[i]) return int(i);
    return -1;
  };
  tk.call({"bind", path, "<ButtonRelease-1>", tk.call({"list", tk.command([sp, index_at](const std::vector<std::string>& a) {
             int i = index_at(a.at(0));
             if (i >= 0) sp->click(size_t(i));
           }, path), "%x"})});
  tk.call({"bind", path, "<Motion>", tk.call({"list", tk.command([sp, index_at](const std::vector<std::string>& a) {
             int i = index_at(a.at(0));
             if (i != sp->hovered) {
               sp->hovered = i;
               sp->draw();
             }
           }, path), "%x"})});
  tk.call({"bind", path, "<Leave>", tk.command([sp](const std::vector<std::string>&) {
             sp->hovered = -1;
             sp->draw();
           }, path)});
}

std::string Segmented::get() const { return state_->values.empty() ? std::string() : state_->values[state_->chosen]; }

void Segmented::set(const std::string& value) {
  auto it = std::find(state_->values.begin(), state_->values.end(), value);
  if (it == state_->values.end()) return;
  state_->chosen = size_t(it - state_->values.begin());
  state_->draw();
}

void Segmented::click(size_t index) { state_->click(index); }

void Segmented::hover(int index) {
  state_->hovered = index;
  state_->draw();
}

}  // namespace pelbo::tk
