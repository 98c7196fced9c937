// Sheets of cards with headers, page headers, pills, legends, avatars and
// scroll areas.
#include "app_window/scroll.h"
#include "brand.h"
#include "tk/image.h"
#include "gallery.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/progress.h"

namespace pelbo::gallery {

using tk::list;

namespace {

void cards_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  std::string page = kit.style.child(frame, "page");
  tk.call({"frame", page, "-background", BG});
  tk.call({"pack", page, "-side", "top", "-fill", "x", "-padx", kit.px(24), "-pady", list({kit.px(20), 0})});
  PageHeader head = kit.page_header(page, "This PC", "Live telemetry and quick actions \u00b7 updated just now");
  tk.call({"pack", head.frame, "-side", "top", "-fill", "x"});
  // The header's logo: drawn at twice its size, shown 34 units wide.
  std::string logo = kit.style.child(head.right, "logo");
  tk.call({"label", logo, "-image", tk::themed_image(kit.style, brand::logo_image(2 * kit.px(34)), 34, 34), "-background",
           BG, "-borderwidth", 0});
  tk.call({"pack", logo, "-side", "right", "-padx", list({kit.px(12), 0})});
  ButtonOptions refresh;
  refresh.icon = "refresh";
  tk::Button b1 = kit.button(head.right, "Refresh", nullptr, refresh);
  ButtonOptions primary;
  primary.kind = "primary";
  primary.icon = "send";
  tk::Button b2 = kit.button(head.right, "Send to phone", nullptr, primary);
  tk.call({"pack", b1.path, b2.path, "-side", "left", "-padx", list({kit.px(8), 0})});

  std::string cards = kit.style.child(frame, "cards");
  tk.call({"frame", cards, "-background", BG});
  tk.call({"pack", cards, "-side", "top", "-fill", "x", "-padx", kit.px(24), "-pady", kit.px(16)});
  const char* titles[] = {"Processor", "Memory", "Network"};
  const char* icons[] = {"chip", "memory", "wifi"};
  const char* notes[] = {"8 cores", "16 GB", "Wi-Fi"};
  const char* accents[] = {CYAN, PURPLE, SKY};
  const char* values[] = {"23%", "41%", "1.2 MB/s"};
  for (int i = 0; i < 3; ++i) {
    tk::Card card = kit.card(cards);
    tk.call({"grid", card.path, "-row", 0, "-column", i, "-sticky", "nsew", "-padx", list({0, kit.px(14)})});
    tk.call({"grid", "columnconfigure", cards, i, "-weight", 1, "-uniform", "c"});
    std::string slot = kit.card_header(card, titles[i], icons[i], notes[i]);
    if (i == 0) {
      ButtonOptions ghost;
      ghost.kind = "ghost";
      ghost.icon = "refresh";
      ghost.height = 20;
      tk::Button g = kit.button(slot, "", nullptr, ghost);
      tk.call({"pack", g.path, "-side", "right"});
    }
    std::string body = kit.style.child(card.path, "body");
    tk.call({"frame", body, "-background", CARD});
    tk.call({"pack", body, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(16)})});
    tk::Label big(kit.style, body, values[i], {TEXT, CARD, kit.fonts.s(26)});
    tk.call({"pack", big.path, "-side", "top", "-anchor", "w"});
    tk::ProgressBar bar(kit.style, body, CARD, BORDER, accents[i], 200);
    bar.set(0.23 + 0.2 * i);
    tk.call({"pack", bar.path, "-side", "top", "-anchor", "w", "-fill", "x", "-pady", list({kit.px(10), kit.px(10)})});
    std::string legends = kit.style.child(body, "leg");
    tk.call({"frame", legends, "-background", CARD});
    tk.call({"pack", legends, "-side", "top", "-anchor", "w"});
    std::string l1 = kit.legend(legends, accents[i], i == 2 ? "Download" : "Now");
    std::string l2 = kit.legend(legends, i == 2 ? PURPLE : DIM, i == 2 ? "Upload" : "Average");
    tk.call({"pack", l1, l2, "-side", "left", "-padx", list({0, kit.px(12)})});
  }

  caption(kit, frame, "PILLS  \u00b7  pill_image on a canvas  \u00b7  AVATARS 30 and 56");
  std::string canvas = kit.style.child(frame, "pills");
  tk.call({"canvas", canvas, "-width", kit.px(760), "-height", kit.px(70), "-background", BG, "-highlightthickness", 0,
           "-borderwidth", 0});
  tk.call({"pack", canvas, "-side", "top", "-anchor", "w", "-padx", kit.px(24)});
  struct P {
    double w, h;
    const char* fill;
    const char* edge;
    const char* text;
    const char* color;
  };
  const P pills[] = {{92, 28, nullptr, BORDER_HI, "Copy", SOFT},
                     {92, 28, CARD_ALT, BORDER, "Open", TEXT},
                     {110, 28, nullptr, CYAN, "Connect", CYAN},
                     {96, 28, nullptr, RED, "End task", SOFT_RED},
                     {124, 28, nullptr, GREEN, "\u25CF Online", GREEN}};
  double x = 0;
  for (const auto& p : pills) {
    std::string fill = p.fill ? p.fill : "";
    if (!p.fill && std::string(p.edge) != BORDER_HI) fill = tint(p.edge, 0.14, BG);
    tk.call({canvas, "create", "image", kit.px(x), kit.px(20), "-anchor", "nw", "-image",
             kit.pill_image(p.w, p.h, fill, std::string(p.edge) == BORDER_HI ? BORDER_HI : tint(p.edge, 0.5, BG))});
    tk.call({canvas, "create", "text", kit.px(x + p.w / 2), kit.px(34), "-text", p.text, "-fill", p.color, "-font",
             kit.fonts.tk(11)});
    x += p.w + 12;
  }
  for (int size : {30, 56}) {
    tk.call({canvas, "create", "image", kit.px(x + 10), kit.px(34), "-anchor", "w", "-image",
             tk::make_photo(tk, kit.avatar(kit.px(size)))});
    x += size + 18;
  }
}

void scroll_sheet(WidgetKit& kit, const std::string& frame) {
  tk::Interp& tk = kit.tk;
  caption(kit, frame, "SCROLL AREAS  \u00b7  content that fits (no bar)  \u00b7  content that overflows (thin bar)");
  std::string r = row(kit, frame);
  for (int count : {3, 14}) {
    tk::Card card = kit.card(r);
    tk.call({"pack", card.path, "-side", "left", "-padx", list({0, kit.px(16)}), "-anchor", "n"});
    kit.card_header(card, count == 3 ? "Fits" : "Overflows", "log", std::to_string(count) + " rows");
    std::string holder = kit.style.child(card.path, "h");
    tk.call({"frame", holder, "-background", CARD, "-width", kit.px(340), "-height", kit.px(250)});
    tk.call({"pack", "propagate", holder, 0});
    tk.call({"pack", holder, "-side", "top", "-padx", kit.px(8), "-pady", list({0, kit.px(10)})});
    ScrollArea area(kit.style, holder, CARD);
    tk.call({"pack", area.path, "-fill", "both", "-expand", 1});
    for (int i = 0; i < count; ++i) {
      std::string line = kit.style.child(area.body, "line");
      tk.call({"frame", line, "-background", i % 2 ? CARD : mix(CARD, CARD_ALT, 0.6)});
      tk.call({"pack", line, "-side", "top", "-fill", "x", "-padx", kit.px(6)});
      tk::Label name(kit.style, line, "process_" + std::to_string(i + 1) + ".exe",
                     {SOFT, i % 2 ? CARD : mix(CARD, CARD_ALT, 0.6), kit.fonts(12)});
      tk::Label value(kit.style, line, std::to_string(3 + 7 * i % 40) + "%",
                      {MUTED, i % 2 ? CARD : mix(CARD, CARD_ALT, 0.6), kit.fonts.m(11)});
      tk.call({"pack", name.path, "-side", "left", "-padx", kit.px(8), "-pady", kit.px(6)});
      tk.call({"pack", value.path, "-side", "right", "-padx", kit.px(8)});
    }
    if (count > 3) {
      tk.call({"update"});
      area.scroll_pixels(kit.px(48));
    }
  }
}

}  // namespace

std::vector<Sheet> layout_sheets() { return {{"06_cards_headers", cards_sheet}, {"07_scroll", scroll_sheet}}; }

}  // namespace pelbo::gallery
