#include "app_window/pages/tools_page.h"

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {

using tk::list;

namespace {

constexpr double TILE_GAP = 6;     // padding around each tile
constexpr double TILE_RADIUS = 14;
constexpr double TILE_PAD = 14;

tk::CardLook tile_look(const std::string& accent, bool hovered) {
  if (hovered) return {CARD_ALT, BG, TILE_RADIUS, mix(BORDER, accent, 0.55), 1, TILE_PAD};
  return {CARD, BG, TILE_RADIUS, BORDER, 1, TILE_PAD};
}

}  // namespace

void ToolsPage::build() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  scroll = std::make_unique<ScrollArea>(kit.style, frame, BG, false);
  tk.call({"pack", scroll->path, "-fill", "both", "-expand", 1});

  PageHeader head = kit.page_header(scroll->body, "Tools", "Admin toolbox and hardware details for this PC");
  tk.call({"pack", head.frame, "-fill", "x", "-padx", a.px(18), "-pady", list({a.px(16), a.px(12)})});

  grid = kit.style.child(scroll->body, "tiles");
  tk.call({"frame", grid, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"pack", grid, "-fill", "x", "-padx", a.px(18 - TILE_GAP)});
  for (const ToolTile& tool : TOOL_TILES()) make_tile(tool);

  make_specs_card();

  tk.call({"bind", scroll->path, "<Configure>",
           tk.command([this](const std::vector<std::string>&) { _layout_tiles(); }, scroll->path)});
  update_specs();
}

void ToolsPage::make_tile(const ToolTile& tool) {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  Tile t{tool, tk::Card(kit.style, grid, tile_look(tool.accent, false)), {}, {}, {}, {}, false};
  const int side = a.px(40);
  t.badge = kit.style.child(t.card.path, "badge");
  tk.call({"canvas", t.badge, "-width", side, "-height", side, "-background", CARD, "-borderwidth", 0,
           "-highlightthickness", 0, "-takefocus", 0});
  const std::string fill = tint(tool.accent, 0.15);
  tk.call({t.badge, "create", "image", side / 2, side / 2, "-anchor", "center", "-image",
           kit.pill_image(40, 40, fill, fill, 12)});
  if (std::string icon = kit.icons.get(tool.icon, 19, tool.accent); !icon.empty())
    tk.call({t.badge, "create", "image", side / 2, side / 2, "-anchor", "center", "-image", icon});
  t.title = kit.style.child(t.card.path, "title");
  tk.call({"label", t.title, "-text", tool.title, "-font", kit.fonts.s(13), "-foreground", TEXT, "-background", CARD,
           "-anchor", "w", "-borderwidth", 0, "-padx", 0, "-pady", 0});
  t.sub = kit.style.child(t.card.path, "sub");
  tk.call({"label", t.sub, "-text", tool.sub, "-font", kit.fonts(11), "-foreground", MUTED, "-background", CARD,
           "-anchor", "w", "-justify", "left", "-wraplength", a.px(150), "-borderwidth", 0, "-padx", 0, "-pady", 0});
  tk.call({"grid", t.badge, "-row", 0, "-column", 0, "-rowspan", 2, "-sticky", "nw", "-padx", list({0, a.px(12)})});
  tk.call({"grid", t.title, "-row", 0, "-column", 1, "-sticky", "sw"});
  tk.call({"grid", t.sub, "-row", 1, "-column", 1, "-sticky", "nw", "-pady", list({a.px(2), 0})});
  tk.call({"grid", "columnconfigure", t.card.path, 1, "-weight", 1});
  t.parts = {t.card.path, t.badge, t.title, t.sub};

  const std::size_t index = tiles.size();
  const std::string call = tool.call;
  for (const std::string& part : t.parts) {
    tk.call({part, "configure", "-cursor", "hand2"});
    tk.call({"bind", part, "<Button-1>", tk.command([this, call](const std::vector<std::string>&) { run_tool(call); },
                                                    part)});
  }
  tk.call({"bind", t.card.path, "<Enter>",
           tk.command([this, index](const std::vector<std::string>&) { hover_tile(index, true); }, t.card.path)});
  // Moving onto a part of the tile leaves the card for an inferior window;
  // only leaving the whole tile ends the hover.
  tk.call({"bind", t.card.path, "<Leave>",
           tk.call({"list",
                    tk.command(
                        [this, index](const std::vector<std::string>& args) {
                          if (args.empty() || args[0] != "NotifyInferior") hover_tile(index, false);
                        },
                        t.card.path),
                    "%d"})});
  tiles.push_back(std::move(t));
}

void ToolsPage::hover_tile(std::size_t index, bool on) {
  if (index >= tiles.size()) return;
  Tile& t = tiles[index];
  if (t.hovered == on) return;
  t.hovered = on;
  t.card.set_look(app->kit->style, tile_look(t.tool.accent, on));
  const char* bg = on ? CARD_ALT : CARD;
  for (const std::string& part : {t.badge, t.title, t.sub}) tk.call({part, "configure", "-background", bg});
}

void ToolsPage::run_tool(const std::string& call) {
  static const std::map<std::string, void (PelboDesktopApp::*)()> methods = {
      {"tool_admin_powershell", &PelboDesktopApp::tool_admin_powershell},
      {"tool_task_manager", &PelboDesktopApp::tool_task_manager},
      {"tool_flush_dns", &PelboDesktopApp::tool_flush_dns},
      {"tool_system32", &PelboDesktopApp::tool_system32},
      {"tool_screenshot", &PelboDesktopApp::tool_screenshot},
      {"tool_lock", &PelboDesktopApp::tool_lock},
      {"tool_toggle_mute", &PelboDesktopApp::tool_toggle_mute},
      {"tool_specs_summary", &PelboDesktopApp::tool_specs_summary},
  };
  // The app is named by a reference of its own before the call through the
  // member pointer: g++ 12's undefined-behaviour checks read the object
  // wrongly in the one-expression form and crash the checked build.
  if (auto it = methods.find(call); it != methods.end()) {
    PelboDesktopApp& a = *app;
    (a.*(it->second))();
  }
}

void ToolsPage::make_specs_card() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  tk::Card card = kit.card(scroll->body);
  tk.call({"pack", card.path, "-fill", "x", "-padx", a.px(18), "-pady", list({a.px(12), a.px(18)})});
  kit.card_header(card, "Hardware & system", "chip");
  const std::string inner = kit.style.child(card.path, "specs");
  tk.call({"frame", inner, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"pack", inner, "-fill", "x", "-padx", a.px(16), "-pady", list({0, a.px(14)})});
  for (int c : {0, 2}) tk.call({"grid", "columnconfigure", inner, c, "-minsize", a.px(84)});
  for (int c : {1, 3}) tk.call({"grid", "columnconfigure", inner, c, "-weight", 1, "-uniform", "value"});
  const std::string label_font = kit.fonts(12), value_font = kit.fonts.s(12);
  int i = 0;
  for (const SpecField& field : SPEC_FIELDS()) {
    const int row = i / 2, col = (i % 2) * 2;
    ++i;
    const std::string label = kit.style.child(inner, "key");
    tk.call({"label", label, "-text", field.label, "-font", label_font, "-foreground", MUTED, "-background", CARD,
             "-anchor", "nw", "-borderwidth", 0, "-padx", 0, "-pady", 0});
    const std::string value = kit.style.child(inner, "val");
    tk.call({"label", value, "-text", "—", "-font", value_font, "-foreground", TEXT, "-background", CARD, "-anchor",
             "nw", "-justify", "left", "-wraplength", a.px(280), "-borderwidth", 0, "-padx", 0, "-pady", 0});
    tk.call({"grid", label, "-row", row, "-column", col, "-sticky", "nw", "-pady", a.px(5)});
    tk.call({"grid", value, "-row", row, "-column", col + 1, "-sticky", "nw", "-pady", a.px(5), "-padx",
             list({a.px(8), a.px(16)})});
    values[field.key] = value;
  }
}

void ToolsPage::update_specs() {
  if (!built || values.empty()) return;
  EngineIdentity engine;
  if (app->node) engine = {app->node->device_name(), app->node->device_id(), app->node->server_url()};
  for (const auto& [key, value] : spec_values(app->specs, engine, app->specs_full)) {
    auto it = values.find(key);
    if (it != values.end() && texts_.put(key, value)) tk.call({it->second, "configure", "-text", value});
  }
}

void ToolsPage::_layout_tiles() {
  if (!scroll) return;
  const int pixels = std::stoi(tk.call({"winfo", "width", scroll->path}));
  const ToolsLayout::Step step = layout.step(pixels, app->scale);
  if (step.value_wrap)
    for (const auto& [key, label] : values) tk.call({label, "configure", "-wraplength", app->px(*step.value_wrap)});
  if (step.columns == 0) return;
  for (int c = 0; c < 4; ++c) {
    const bool used = c < step.columns;
    tk.call({"grid", "columnconfigure", grid, c, "-weight", used ? 1 : 0, "-uniform", used ? "tile" : ""});
  }
  const int gap = app->px(TILE_GAP);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    tk.call({tiles[i].sub, "configure", "-wraplength", app->px(step.sub_wrap)});
    tk.call({"grid", tiles[i].card.path, "-row", static_cast<int>(i) / step.columns, "-column",
             static_cast<int>(i) % step.columns, "-sticky", "nsew", "-padx", gap, "-pady", gap});
  }
}

}  // namespace pelbo
