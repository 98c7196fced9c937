#include "app_window/pages/overview_page.h"

#include <cmath>

#include "app_window/app.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "base/numfmt.h"
#include "config.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

namespace {

const char* const DASH = "\u2014";

// The heartbeat in its shortest form: 2 gives "2", 1.5 gives "1.5".
std::string seconds_text(double s) {
  if (s == std::floor(s) && std::abs(s) < 1e9) return std::to_string(static_cast<long long>(s));
  return shortest_float_text(s);
}

struct Fact {
  const char* key;
  const char* label;
  const char* icon;
};
// Left column then right column, row by row.
constexpr Fact FACTS[] = {{"uptime", "Uptime", "clock"},           {"idle", "Idle", "moon"},
                          {"ip", "IP address", "globe"},           {"wifi", "Wi-Fi", "wifi"},
                          {"processes", "Processes", "tasks"},     {"latency", "Hub latency", "speed"},
                          {"actions", "Actions handled", "bolt"},  {"connected", "Connected", "power"}};

}  // namespace

OverviewPage::OverviewPage(tk::Interp& tk_, const std::string& master, const std::string& name,
                           PelboDesktopApp* app_)
    : BasePage(tk_, master, name, app_) {
  model = std::make_unique<OverviewModel>(PageEnv{app->clock, app->timer()}, sink(), controls_sink(),
                                          config::HEARTBEAT_INTERVAL_SEC(), app->scale);
}

OverviewPage::~OverviewPage() = default;

std::string OverviewPage::label(const std::string& key, const std::string& parent, const std::string& text,
                                const std::string& font, const std::string& color) {
  const std::string path = app->kit->style.child(parent, "l");
  tk.call({"label", path, "-text", text, "-font", font, "-foreground", color, "-background",
           app->kit->background_of(parent), "-borderwidth", 0, "-padx", 0, "-pady", 0, "-highlightthickness", 0});
  if (!key.empty()) labels[key] = path;
  return path;
}

std::string OverviewPage::panel(const std::string& parent, const std::string& name) {
  const std::string path = app->kit->style.child(parent, name);
  tk.call({"frame", path, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
  return path;
}

std::string OverviewPage::card(const std::string& parent, int row, int column, int span, const std::string& title,
                               const std::string& icon, const std::string& note) {
  WidgetKit& kit = *app->kit;
  tk::Card c = kit.card(parent);
  tk.call({"grid", c.path, "-row", row, "-column", column, "-columnspan", span, "-sticky", "nsew", "-padx",
           kit.px(6), "-pady", kit.px(6)});
  if (!title.empty()) card_slots_[c.path] = kit.card_header(c, title, icon, note);
  return c.path;
}

void OverviewPage::build() {
  WidgetKit& kit = *app->kit;
  auto area = std::make_unique<ScrollArea>(kit.style, frame, BG, true);
  tk.call({"pack", area->path, "-fill", "both", "-expand", 1});
  const std::string grid = kit.style.child(area->body, "grid");
  tk.call({"frame", grid, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"pack", grid, "-fill", "both", "-expand", 1, "-padx", kit.px(12), "-pady", list({kit.px(4), kit.px(10)})});
  for (int c = 0; c < 4; ++c) tk.call({"grid", "columnconfigure", grid, c, "-weight", 1, "-uniform", "overview"});
  tk.call({"grid", "rowconfigure", grid, 2, "-weight", 1});
  scroll_ = std::move(area);

  PageHeader head = kit.page_header(grid, "Overview",
                                    "Live telemetry from this PC \u00b7 updates every " +
                                        seconds_text(config::HEARTBEAT_INTERVAL_SEC()) + " s");
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-columnspan", 4, "-sticky", "ew", "-padx", kit.px(6),
           "-pady", list({kit.px(6), kit.px(6)})});
  tk.call({"pack", label("updated", head.right, "Waiting for telemetry\u2026", kit.fonts(11), DIM), "-side", "right"});

  build_gauges(grid);
  build_performance(grid);
  build_network(grid);
  build_system(grid);
  build_controls(grid);
  show_pictures(visible);
}

void OverviewPage::build_gauges(const std::string& grid) {
  const std::pair<const char*, std::pair<const char*, const char*>> rows[] = {
      {"cpu", {"CPU", "chip"}}, {"memory", {"Memory", "memory"}}, {"disk", {"Disk", "disk"}},
      {"battery", {"Battery", "battery"}}};
  int column = 0;
  for (const auto& [key, names] : rows) {
    const std::string c = card(grid, 1, column++, 1, "", "");
    auto g = std::make_unique<RingGauge>(*app, c, names.first, names.second);
    tk.call({"pack", g->path, "-fill", "both", "-expand", 1, "-padx", app->px(8), "-pady", app->px(8)});
    gauges[key] = std::move(g);
  }
}

void OverviewPage::build_performance(const std::string& grid) {
  WidgetKit& kit = *app->kit;
  const std::string c = card(grid, 2, 0, 3, "Performance", "pulse", "last 2 minutes");
  const std::string slot = card_slots_[c];
  const std::string cpu = kit.legend(slot, CYAN, "CPU \u2014");
  const std::string ram = kit.legend(slot, PURPLE, "RAM \u2014");
  tk.call({"pack", cpu, "-side", "left", "-padx", list({0, kit.px(12)})});
  tk.call({"pack", ram, "-side", "left"});
  labels["legend_cpu"] = cpu;
  labels["legend_ram"] = ram;
  performance = std::make_unique<LineChart>(*app, c, model->performance);
  tk.call({"pack", performance->path, "-fill", "both", "-expand", 1, "-padx", kit.px(12), "-pady",
           list({0, kit.px(12)})});
}

void OverviewPage::build_network(const std::string& grid) {
  WidgetKit& kit = *app->kit;
  const std::string c = card(grid, 2, 3, 1, "Network", "updown");
  const std::string rates = panel(c, "rates");
  tk.call({"pack", rates, "-side", "top", "-fill", "x", "-padx", kit.px(16)});
  // Side by side in equal halves while both values fit one, else one under
  // the other.
  FlowRow row(tk, rates, kit.px(8), kit.px(6));
  for (const auto& [key, caption, color] : {std::tuple{"down", "DOWNLOAD", CYAN}, {"up", "UPLOAD", SOFT_PURPLE}}) {
    const std::string block = panel(rates, "rate");
    tk.call({"pack", label("", block, caption, kit.fonts(10), DIM), "-side", "top", "-anchor", "w"});
    tk.call({"pack", label(key, block, DASH, kit.fonts.s(17), color), "-side", "top", "-anchor", "w"});
    row.add(block);
  }
  row.cells(2, false);
  network = std::make_unique<LineChart>(*app, c, model->network);
  tk.call({"pack", network->path, "-side", "top", "-fill", "x", "-padx", kit.px(12), "-pady", list({kit.px(8), 0})});
  // The foot line wraps at the card's width.
  const std::string foot = label("net_foot", c, DASH, kit.fonts(11), DIM);
  tk.call({foot, "configure", "-anchor", "w", "-justify", "left"});
  tk.call({"pack", foot, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({kit.px(6), kit.px(12)})});
  wrap_to_width(tk, foot);
}

void OverviewPage::build_system(const std::string& grid) {
  WidgetKit& kit = *app->kit;
  const std::string c = card(grid, 3, 0, 2, "System", "info");
  const std::string facts = panel(c, "facts");
  tk.call({"pack", facts, "-side", "top", "-fill", "x", "-padx", kit.px(16)});
  tk.call({"grid", "columnconfigure", facts, list({0, 1}), "-weight", 1, "-uniform", "facts"});
  int i = 0;
  for (const Fact& f : FACTS) {
    const std::string row = panel(facts, "fact");
    tk.call({"grid", row, "-row", i / 2, "-column", i % 2, "-sticky", "ew", "-padx",
             list({i % 2 ? kit.px(10) : 0, i % 2 ? 0 : kit.px(10)}), "-pady", kit.px(4)});
    ++i;
    // The value at the right of its label, or under it, at the right, when
    // the two do not fit one line; the network's name shortens to the row.
    FlowRow flow(tk, row, kit.px(8), kit.px(2));
    const std::string icon = kit.icons.get(f.icon, 14, DIM);
    const std::string l = label("", row, "", kit.fonts(12), DIM);
    if (!icon.empty()) tk.call({l, "configure", "-image", icon});
    flow.add(l);
    flow.add(label("", row, f.label, kit.fonts(12), MUTED));
    const std::string key = std::string("fact_") + f.key;
    const std::string value = label(key, row, DASH, kit.fonts.s(12), TEXT);
    if (key != "fact_wifi") {
      flow.add(value, true);
      continue;
    }
    const FitLabel& name = fitted_.emplace(key, FitLabel(tk, value, kit.fonts.s(12))).first->second;
    flow.add(value, true, [name] { return name.natural(); });
  }
  // The active window: a caption line with the process at its right end,
  // the title below.
  const std::string block = panel(c, "window");
  tk.call({"pack", block, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({kit.px(10), kit.px(14)})});
  const std::string line = panel(block, "line");
  tk.call({"pack", line, "-side", "top", "-fill", "x"});
  const std::string icon = label("", line, "", kit.fonts(12), DIM);
  if (const std::string img = kit.icons.get("window", 14, DIM); !img.empty()) tk.call({icon, "configure", "-image", img});
  tk.call({"pack", icon, "-side", "left"});
  tk.call({"pack", label("", line, "Active window", kit.fonts(12), MUTED), "-side", "left", "-padx",
           list({kit.px(8), 0})});
  tk.call({"pack", label("window_process", line, "", kit.fonts(11), DIM), "-side", "right"});
  title_font_ = kit.fonts.s(12);
  // The title is fitted to the block's width, so it never asks for more.
  const std::string title = label("window_title", block, DASH, title_font_, TEXT);
  tk.call({title, "configure", "-width", 1, "-anchor", "w"});
  tk.call({"pack", title, "-side", "top", "-fill", "x", "-padx", list({kit.px(22), 0}), "-pady", list({kit.px(4), 0})});
  tk.call({"bind", block, "<Configure>",
           tk.call({"list", tk.command(
                                [this](const std::vector<std::string>& a) {
                                  if (a.empty()) return;
                                  if (model->title_width(std::stoi(a[0]), app->scale) && visible) model->refit_title();
                                },
                                block),
                    "%w"})});
}

OverviewModel::Sink OverviewPage::sink() {
  OverviewModel::Sink s;
  s.label = [this](const std::string& key, const std::string& text) {
    auto it = labels.find(key);
    if (it == labels.end()) return;
    if (auto f = fitted_.find(key); f != fitted_.end()) {
      f->second.set(text);
      return;
    }
    // A legend's text follows its dot after one blank.
    const bool legend = key.rfind("legend_", 0) == 0;
    tk.call({it->second, "configure", "-text", legend ? " " + text : text});
  };
  s.gauge = [this](const std::string& name, const GaugeReading& g, bool animate) {
    if (auto it = gauges.find(name); it != gauges.end()) it->second->set(g.pct, g.color, g.value, g.sub, g.foot, animate);
  };
  s.chart = [this](const std::string& name) {
    LineChart* chart = name == "performance" ? performance.get() : network.get();
    if (chart) chart->render();
  };
  s.fit_title = [this](const std::string& title) { return fit_text(tk, title_font_, title, model->title_px()); };
  return s;
}

void OverviewPage::update_telemetry(const Json& record) {
  if (!built) return;
  model->update_telemetry(record);
  if (visible) refresh(true);
}

void OverviewPage::seed_history(const Json& history, std::optional<double> server_time) {
  if (!built) return;
  model->seed_history(history, server_time);
  if (visible) {
    performance->render();
    network->render();
  }
}

void OverviewPage::enable_brightness(std::optional<int> level) {
  if (!built) return;
  model->controls.enable_brightness(level);
}

void OverviewPage::show_pictures(bool shown) {
  for (auto& [key, gauge] : gauges) gauge->show(shown);
  for (LineChart* chart : {performance.get(), network.get()})
    if (chart) chart->show(shown);
}

void OverviewPage::on_show() {
  // The latest state first, so that the first pictures are the current ones.
  refresh(false);
  show_pictures(true);
}

void OverviewPage::on_hide() { show_pictures(false); }

void OverviewPage::refresh(bool animate) {
  if (!built) return;
  EngineFacts facts;
  if (app->node) {
    facts.latency_ms = app->node->latency_ms();
    facts.actions_handled = app->node->actions_handled();
    facts.connected = app->node->connected();
    facts.connected_since = app->node->connected_since();
  }
  model->refresh(animate, facts, local_time_text("%H:%M:%S"));
}

}  // namespace pelbo
