#include "app_window/server/server_procs_tab.h"

#include "app_window/app.h"
#include "app_window/fitting.h"
#include "app_window/scroll.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/segmented.h"

namespace pelbo {

using tk::list;

namespace {
const std::array<const char*, 6> HEADS = {"PID", "NAME", "USER", "CPU", "MEMORY", "COMMAND"};
}

ProcsTab::ProcsTab(ServerPage& page) : page_(page) {}
ProcsTab::~ProcsTab() = default;

std::string ProcsTab::build(const std::string& parent) {
  WidgetKit& kit = *page_.app->kit;
  tk::Interp& tk = page_.tk;
  auto [area, inner] = page_.scroll_tab(parent);
  area_ = std::move(area);
  tk::Card card = kit.card(inner);
  tk.call({"pack", card.path, "-side", "top", "-fill", "x", "-padx", kit.px(6), "-pady", kit.px(10)});
  const std::string slot = kit.card_header(card, "Top processes", "processes", "top 15");
  ButtonOptions o;
  o.icon = "refresh";
  o.height = 28;
  refresh_btn.emplace(kit.button(slot, "", [this] { procs_refresh(); }, o));
  tk.call({"pack", refresh_btn->path, "-side", "right"});
  sort_bar = page_.segmented(slot, {"Memory", "CPU"}, [this](const std::string& l) { _procs_sort_changed(l); });
  sort_bar->set("Memory");
  tk.call({"pack", sort_bar->path, "-side", "right", "-padx", list({0, kit.px(8)})});
  status_label = page_.label(slot, "", kit.fonts(11), DIM);
  tk.call({"pack", status_label, "-side", "right", "-padx", list({0, kit.px(10)})});

  hint = page_.label(card.path, "", kit.fonts.s(12), AMBER);
  wrap_to_width(tk, hint, kit.px(640));
  table = kit.style.child(card.path, "table");
  tk.call({"frame", table, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", table, "-side", "top", "-fill", "x", "-padx", kit.px(16), "-pady", list({0, kit.px(14)})});
  tk.call({"grid", "columnconfigure", table, 5, "-weight", 1});
  for (size_t i = 0; i < HEADS.size(); ++i) {
    const std::string l = page_.label(table, HEADS[i], kit.fonts.s(10), DIM);
    tk.call({"grid", l, "-row", 0, "-column", static_cast<int>(i), "-sticky", "w", "-pady", list({0, kit.px(4)}),
             "-padx", list({i > 0 ? kit.px(12) : 0, 0})});
  }
  line = page_.label(table, "Loading processes…", kit.fonts(12), MUTED);
  tk.call({"grid", line, "-row", 1, "-column", 0, "-columnspan", 6, "-sticky", "w", "-pady", kit.px(4)});
  built_ = true;
  _render_procs();
  return area_->path;
}

void ProcsTab::shown() {
  if (page_.model.reachable() && page_.clock().monotonic() - state.at > SERVER_SHOW_AGAIN_SEC) procs_refresh();
}

void ProcsTab::tick() {
  if (!state.busy && page_.model.reachable() && page_.clock().monotonic() - state.at >= SERVER_PROCESS_REFRESH_SEC)
    procs_refresh();
}

void ProcsTab::ready(bool ready, const std::string& text) {
  ready_ = ready;
  if (!built_) return;
  page_.put_hint(hint, ready, text, table);
  _render_status();
}

void ProcsTab::procs_refresh(bool force) {
  if (!built_ || !page_.model.reachable()) return;
  if (state.busy && !force) return;
  const Json payload = state.begin(page_.clock().monotonic());
  const std::string sort = state.sort;
  _render_status();
  page_.model.action("list_processes", payload, [this, sort](const Json& res) { _procs_done(sort, res); });
}

void ProcsTab::_procs_sort_changed(const std::string& label) {
  state.sort_changed(label);
  procs_refresh(true);
}

void ProcsTab::_procs_done(const std::string& sort, const Json& res) {
  if (!state.done(sort, res, page_.clock().wall())) return;
  _render_procs();
}

void ProcsTab::_render_procs() {
  if (!built_) return;
  WidgetKit& kit = *page_.app->kit;
  tk::Interp& tk = page_.tk;
  const size_t n = state.rows.size();
  while (_proc_rows.size() < n) {
    std::array<std::string, 6> row;
    const int r = static_cast<int>(_proc_rows.size()) + 2;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string font = i == 1 ? kit.fonts.s(12) : i == 5 ? kit.fonts.m(11) : kit.fonts(12);
      row[i] = page_.label(table, "", font, i == 1 ? TEXT : i == 5 ? DIM : SOFT);
      tk.call({"grid", row[i], "-row", r, "-column", static_cast<int>(i), "-sticky", i == 5 ? "ew" : "w", "-pady",
               kit.px(3), "-padx", list({i > 0 ? kit.px(12) : 0, 0})});
    }
    // The command line takes the width the other columns leave it, and
    // shortens to it with "…".
    commands.emplace_back(tk, row[5], kit.fonts.m(11));
    _proc_rows.push_back(row);
  }
  for (size_t k = 0; k < _proc_rows.size(); ++k) {
    auto& row = _proc_rows[k];
    if (k >= n) {
      for (const auto& w : row) tk.call({"grid", "remove", w});
      continue;
    }
    const ServerProcCells cells = server_proc_cells(state.rows[k]);
    for (size_t i = 0; i < row.size(); ++i) {
      if (i == 3) {
        page_.put(row[i], {{"-text", cells.text[i]}, {"-foreground", cells.cpu_color}});
      } else if (i == 5) {
        commands[k].set(cells.text[i]);
      } else {
        page_.put(row[i], {{"-text", cells.text[i]}});
      }
      tk.call({"grid", row[i]});
    }
  }
  const std::string text = state.table_line();
  if (text.empty()) {
    tk.call({"grid", "remove", line});
  } else {
    page_.put(line, {{"-text", text}});
    tk.call({"grid", line});
  }
  _render_status();
}

void ProcsTab::_render_status(std::optional<double> now) {
  if (!built_) return;
  const auto [text, color] = state.status(now.value_or(page_.clock().wall()));
  page_.put(status_label, {{"-text", text}, {"-foreground", color}});
  page_.put_button(*refresh_btn, "", ready_);
}

}  // namespace pelbo
