#include "app_window/pages/activity_page.h"

#include <set>

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"
#include "tk/label.h"

namespace pelbo {

void ActivityPage::build() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 1, "-weight", 1});
  PageHeader head = kit.page_header(frame, "Activity", "Every command the hub handles, live");
  subtitle = head.subtitle;
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", a.px(18), "-pady",
           tk::list({a.px(16), a.px(12)})});
  tk::Label stats(kit.style, head.right, "", {MUTED, BG, kit.fonts(12)});
  stats_label = stats.path;
  tk.call({"pack", stats_label, "-side", "right"});

  tk::Card card = kit.card(frame);
  tk.call({"grid", card.path, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", a.px(18), "-pady",
           tk::list({0, a.px(18)})});
  tk.call({"grid", "rowconfigure", card.path, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", card.path, 0, "-weight", 1});
  feed = std::make_unique<ActivityFeed>(a, card.path);
  tk.call({"grid", feed->canvas, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", tk::list({a.px(4), 0}),
           "-pady", a.px(6)});
  tk.call({"grid", feed->scrollbar.path, "-row", 0, "-column", 1, "-sticky", "ns", "-padx", tk::list({a.px(2), a.px(6)}),
           "-pady", a.px(12)});
  tk.call({"grid", "remove", feed->scrollbar.path});
  dirty = true;
}

void ActivityPage::on_show() {
  if (dirty) sync();
  tick();
}

Json ActivityPage::activity() const {
  if (!app || !app->node) return Json::array();
  auto list = app->node->activity();
  return list && list->is_array() ? *list : Json::array();
}

void ActivityPage::sync() {
  if (!built || !feed) return;
  dirty = false;
  const Json all = activity();
  Json latest = Json::array();
  std::set<std::string> keep;
  for (const Json& entry : all) {
    if (latest.size() == MAX_ACTIVITY_ROWS) break;
    latest.push_back(entry);
    const std::string id = activity_id(entry);
    if (!id.empty()) keep.insert(id);
  }
  feed->remove_missing(keep);
  for (auto it = latest.rbegin(); it != latest.rend(); ++it) feed->upsert(*it, false);
  feed->restack();
  update_stats();
}

void ActivityPage::upsert(const Json& entry, bool stats) {
  if (!built || !feed) return;
  if (!visible) {
    dirty = true;
    return;
  }
  feed->upsert(entry);
  if (stats) update_stats();
}

void ActivityPage::tick() {
  if (built && visible && feed) feed->tick();
}

void ActivityPage::update_stats() {
  const std::string text = activity_stats(activity());
  if (text == stats_text) return;
  stats_text = text;
  tk.call({stats_label, "configure", "-text", text});
}

}  // namespace pelbo
