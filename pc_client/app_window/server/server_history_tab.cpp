#include "app_window/server/server_history_tab.h"

#include "app_window/app.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/segmented.h"

namespace pelbo {

using tk::list;

HistoryTab::HistoryTab(ServerPage& page) : page_(page) {}
HistoryTab::~HistoryTab() = default;

std::string HistoryTab::build(const std::string& parent) {
  WidgetKit& kit = *page_.app->kit;
  tk::Interp& tk = page_.tk;
  auto [area, inner] = page_.scroll_tab(parent);
  area_ = std::move(area);
  tk.call({"grid", "columnconfigure", inner, 0, "-weight", 1, "-uniform", "graphs"});
  tk.call({"grid", "columnconfigure", inner, 1, "-weight", 1, "-uniform", "graphs"});

  // The range bar.
  const std::string bar = kit.style.child(inner, "bar");
  tk.call({"frame", bar, "-background", BG, "-borderwidth", 0});
  tk.call({"grid", bar, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-padx", kit.px(6), "-pady",
           list({kit.px(10), kit.px(4)})});
  const std::string range = page_.label(bar, "Range", kit.fonts(12), MUTED, BG);
  tk.call({"pack", range, "-side", "left", "-padx", list({0, kit.px(10)})});
  std::vector<std::string> labels;
  for (const GraphRange& r : SERVER_GRAPH_RANGES) labels.emplace_back(r.label);
  range_bar = page_.segmented(bar, labels, [this](const std::string& l) { _graph_range_changed(l); });
  range_bar->set(state.range_label());
  tk.call({"pack", range_bar->path, "-side", "left"});
  ButtonOptions o;
  o.icon = "refresh";
  o.height = 28;
  refresh_btn.emplace(kit.button(bar, "", [this] { graph_refresh(true); }, o));
  tk.call({"pack", refresh_btn->path, "-side", "right"});
  status_label = page_.label(bar, "", kit.fonts(11), DIM, BG);
  tk.call({"pack", status_label, "-side", "right", "-padx", list({0, kit.px(10)})});

  // The cards.
  auto make_card = [&](const std::string& title, const std::string& icon, const std::string& note, int row, int col,
                       int span) {
    tk::Card card = kit.card(inner);
    const std::string slot = kit.card_header(card, title, icon, note);
    tk.call({"grid", card.path, "-row", row, "-column", col, "-columnspan", span, "-sticky", "nsew", "-padx",
             kit.px(6), "-pady", kit.px(6)});
    return std::pair{card.path, slot};
  };
  auto finish_card = [&](Card& c, const std::string& card) {
    tk.call({"pack", c.chart->path, "-side", "top", "-fill", "x", "-padx", kit.px(12)});
    c.stats = page_.label(card, "", kit.fonts(11), DIM);
    tk.call({"pack", c.stats, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady",
             list({kit.px(4), kit.px(14)})});
  };
  int i = 0;
  for (const GraphRow& g : GRAPHS) {
    auto [card, slot] = make_card(std::string(g.title), std::string(g.icon), "", 1 + i / 2, i % 2, 1);
    Card c;
    c.prefixes = {""};
    const std::string now = page_.label(slot, "—", kit.fonts.s(13), std::string(g.color));
    tk.call({"pack", now, "-side", "right"});
    c.now_labels = {now};
    c.chart = std::make_unique<HistoryChart>(
        *page_.app, card, std::vector<ChartSeries>{{std::string(g.key), std::string(g.title), std::string(g.color)}},
        fmt_pct, 100.0, 120);
    finish_card(c, card);
    cards.push_back(std::move(c));
    ++i;
  }
  {
    auto [card, slot] = make_card("Network", "updown", "download and upload", 3, 0, 2);
    Card c;
    c.prefixes = {"↓ ", "↑ "};
    const std::string up = page_.label(slot, "↑ —", kit.fonts.s(13), SOFT_PURPLE);
    tk.call({"pack", up, "-side", "right"});
    const std::string down = page_.label(slot, "↓ —", kit.fonts.s(13), CYAN);
    tk.call({"pack", down, "-side", "right", "-padx", list({0, kit.px(12)})});
    c.now_labels = {down, up};
    c.chart = std::make_unique<HistoryChart>(
        *page_.app, card, std::vector<ChartSeries>{{"rx_kbps", "↓", CYAN}, {"tx_kbps", "↑", SOFT_PURPLE}},
        [](double v) { return fmt_kbit(v); }, 0.0, 140);
    finish_card(c, card);
    cards.push_back(std::move(c));
  }
  built_ = true;
  _render_graphs();
  return area_->path;
}

void HistoryTab::shown() {
  if (page_.clock().monotonic() - state.at > SERVER_SHOW_AGAIN_SEC) graph_refresh();
}

void HistoryTab::tick() {
  if (!state.busy && page_.clock().monotonic() - state.at >= SERVER_GRAPH_REFRESH_SEC) graph_refresh();
}

void HistoryTab::graph_refresh(bool force) {
  if (!built_ || !page_.built || page_.closing()) return;
  if (state.busy && !force) return;
  const HistoryModel::Request r = state.begin(page_.clock().monotonic());
  _render_graph_status();
  const long long seq = r.seq;
  const double hours = r.hours;
  std::weak_ptr<int> life = life_;
  page_.hub_call(
      "GET", r.path, std::nullopt, 30.0,
      [this, life, seq, hours](Json res) {
        if (life.lock()) _graph_done(seq, hours, res, nullptr);
      },
      [this, life, seq, hours](std::exception_ptr e) {
        if (life.lock()) _graph_done(seq, hours, std::nullopt, e);
      });
}

void HistoryTab::_graph_range_changed(const std::string& label) {
  const auto hours = HistoryModel::range_hours(label);
  if (!hours || *hours == state.hours) return;
  state.hours = *hours;
  graph_refresh(true);
}

void HistoryTab::_graph_done(long long seq, double hours, const std::optional<Json>& res, std::exception_ptr err) {
  if (!state.done(seq, hours, res, err, page_.clock().wall())) return;
  _render_graphs();
}

void HistoryTab::_render_graphs() {
  if (!built_) return;
  const std::string empty = state.empty_text();
  for (Card& c : cards) {
    c.chart->set_data(state.points, state.shown_hours, empty);
    std::vector<std::string> stats;
    for (size_t k = 0; k < c.chart->model.series.size(); ++k) {
      const ChartSeries& s = c.chart->model.series[k];
      page_.put(c.now_labels[k], {{"-text", state.now_text(s.key, c.prefixes[k], c.chart->model.fmt)}});
      const std::string line = state.stats_text(s.key, c.prefixes[k], c.chart->model.fmt);
      if (!line.empty()) stats.push_back(line);
    }
    std::string joined;
    for (const auto& s : stats) joined += (joined.empty() ? "" : "        ") + s;
    page_.put(c.stats, {{"-text", joined}});
  }
  _render_graph_status();
}

void HistoryTab::_render_graph_status(std::optional<double> now) {
  if (!built_) return;
  const auto [text, color] = state.status(now.value_or(page_.clock().wall()));
  page_.put(status_label, {{"-text", text}, {"-foreground", color}});
  page_.put_button(*refresh_btn, "", !state.busy);
}

}  // namespace pelbo
