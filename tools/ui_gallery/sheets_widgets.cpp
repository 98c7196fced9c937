// Sheets of the widget set in its states.
#include "app_window/textbox.h"
#include "gallery.h"
#include "tk/dropdown.h"
#include "tk/entry.h"
#include "tk/interp.h"
#include "tk/progress.h"
#include "tk/segmented.h"
#include "tk/slider.h"
#include "tk/switch.h"

namespace pelbo::gallery {

using tk::list;

namespace {

// A caption column and a row of widgets on a card.
struct Rows {
  WidgetKit& kit;
  std::string panel;
  int r = 0;
  Rows(WidgetKit& k, const std::string& frame, const std::string& title) : kit(k) {
    tk::Card card = kit.card(frame);
    kit.tk.call({"pack", card.path, "-side", "top", "-anchor", "w", "-padx", kit.px(24), "-pady", list({0, kit.px(12)}),
                 "-fill", "x"});
    kit.card_header(card, title, "apps");
    panel = kit.style.child(card.path, "rows");
    kit.tk.call({"frame", panel, "-background", CARD});
    kit.tk.call({"pack", panel, "-side", "top", "-anchor", "w", "-padx", kit.px(16), "-pady", list({0, kit.px(16)})});
  }
  std::string add(const std::string& label) {
    tk::Label l(kit.style, panel, label, {MUTED, CARD, kit.fonts(12)});
    kit.tk.call({"grid", l.path, "-row", r, "-column", 0, "-sticky", "w", "-padx", list({0, kit.px(20)}), "-pady", kit.px(6)});
    std::string cell = kit.style.child(panel, "cell");
    kit.tk.call({"frame", cell, "-background", CARD});
    kit.tk.call({"grid", cell, "-row", r++, "-column", 1, "-sticky", "w", "-pady", kit.px(6)});
    return cell;
  }
  void put(const std::string&, const std::string& widget) {
    kit.tk.call({"pack", widget, "-side", "left", "-padx", list({0, kit.px(14)})});
  }
};

tk::EntryLook entry_look(WidgetKit& kit) {
  return {SURFACE, BORDER, tint(CYAN, 0.6, SURFACE), CARD, TEXT, DIM, kit.fonts(12), 10, 36, 220};
}

void inputs_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  caption(kit, frame, "INPUTS  \u00b7  labels and badges, entries, drop-down lists, text box");
  Rows rows(kit, frame, "Labels and badges");
  std::string c = rows.add("labels");
  for (auto [text, color, font] : {std::tuple{"Main text", TEXT, kit.fonts(13)}, {"Secondary", MUTED, kit.fonts(12)},
                                   {"Faint", DIM, kit.fonts(11)}, {"Error text", SOFT_RED, kit.fonts(12)}}) {
    tk::Label l(kit.style, c, text, {color, CARD, font});
    rows.put(c, l.path);
  }
  c = rows.add("badges");
  for (auto [text, accent] : {std::pair{"ONLINE", GREEN}, {"CONNECTING", AMBER}, {"OFFLINE", RED}, {"ADMIN", PURPLE},
                              {"v3.3.0", CYAN}}) {
    tk::Label b(kit.style, c, text, {accent, CARD, kit.fonts.s(10), tint(accent, 0.16, CARD), tint(accent, 0.4, CARD), 8, 9, 3});
    rows.put(c, b.path);
  }
  Rows entries(kit, frame, "Entries");
  c = entries.add("placeholder");
  tk::Entry e1(kit.style, c, entry_look(kit), "Search processes\u2026");
  entries.put(c, e1.path);
  tk::Entry e2(kit.style, c, entry_look(kit), "Type a command");
  e2.set("open spotify and play jazz");
  entries.put(c, e2.path);
  c = entries.add("masked, focused");
  tk::Entry e3(kit.style, c, entry_look(kit), "Password", true);
  e3.set("hunter2hunter2");
  entries.put(c, e3.path);
  tk::Entry e4(kit.style, c, entry_look(kit), "Focused");
  tk.call({e4.path, "state", "focus"});
  entries.put(c, e4.path);
  c = entries.add("disabled");
  tk::Entry e5(kit.style, c, entry_look(kit), "Not available");
  e5.set_enabled(false);
  entries.put(c, e5.path);
  Rows drops(kit, frame, "Drop-down lists and text box");
  tk::DropdownLook dl{CARD_ALT, BORDER, BORDER, tint(CYAN, 0.6, CARD_ALT), CARD, TEXT, MUTED, kit.fonts(12)};
  c = drops.add("fixed, editable");
  tk::Dropdown d1(kit.style, c, {"Every 2 s", "Every 5 s", "Every 10 s"}, dl);
  drops.put(c, d1.path);
  tk::Dropdown d2(kit.style, c, {"C:\\Projects", "D:\\Work"}, dl, true);
  drops.put(c, d2.path);
  tk::Dropdown d3(kit.style, c, {"Disabled"}, dl);
  d3.set_enabled(false);
  drops.put(c, d3.path);
  c = drops.add("text box");
  TextBox box(kit.style, c, {SURFACE, BORDER, CARD, SOFT, kit.fonts.m(11), 12, 56, 5});
  std::string lines;
  for (int i = 1; i <= 14; ++i) lines += "[" + std::to_string(10 + i) + ":02:4" + std::to_string(i % 10) + "] [*] Heartbeat " + std::to_string(i) + " sent\n";
  box.set(lines);
  drops.put(c, box.path);
}

void controls_sheet(WidgetKit& kit, const std::string& frame) {
  caption(kit, frame, "CONTROLS  \u00b7  segmented buttons, switches, sliders, progress bars");
  Rows rows(kit, frame, "Choices");
  std::string c = rows.add("segmented");
  tk::Segmented s1(kit.style, c, {"Overview", "Processes", "Log"}, CARD, kit.fonts(12));
  rows.put(c, s1.path);
  tk::Segmented s2(kit.style, c, {"1h", "6h", "24h", "7d"}, CARD, kit.fonts(12));
  s2.set("24h");
  s2.hover(0);
  rows.put(c, s2.path);
  c = rows.add("switches");
  tk::Switch w1(kit.style, c, CARD, CYAN, true);
  tk::Switch w2(kit.style, c, CARD, CYAN, false);
  tk::Switch w3(kit.style, c, CARD, GREEN, true);
  tk::Switch w4(kit.style, c, CARD, CYAN, true);
  w4.set_enabled(false);
  tk::Switch w5(kit.style, c, CARD, CYAN, false);
  w5.set_enabled(false);
  for (auto* w : {&w1, &w2, &w3, &w4, &w5}) rows.put(c, w->path);
  Rows sliders(kit, frame, "Levels");
  c = sliders.add("sliders");
  for (auto [accent, v, hover] : {std::tuple{CYAN, 65.0, false}, {AMBER, 30.0, true}, {PURPLE, 0.0, false}}) {
    auto st = WidgetKit::slider_style(accent);
    tk::Slider s(kit.style, c, {st.track, st.progress, st.knob, st.knob_hover, CARD, 180}, 0, 100, v);
    if (hover) s.set_hover(true);
    sliders.put(c, s.path);
  }
  c = sliders.add("progress");
  for (auto [accent, f] : {std::pair{CYAN, 0.42}, {GREEN, 1.0}, {RED, 0.9}, {SKY, 0.02}, {PURPLE, 0.0}}) {
    tk::ProgressBar p(kit.style, c, CARD, BORDER, accent, 120);
    p.set(f);
    sliders.put(c, p.path);
  }
}

}  // namespace

std::vector<Sheet> widget_sheets() { return {{"04_inputs", inputs_sheet}, {"05_controls", controls_sheet}}; }

}  // namespace pelbo::gallery
