#include "app_window/pages/phone_notifications.h"

#include <algorithm>
#include <map>

#include "app_window/app.h"
#include "app_window/pages/page_model.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"

namespace pelbo {
namespace {


}  // namespace

struct NotificationList::State {
  PelboDesktopApp& app;
  tk::Interp& tk;
  std::string canvas;
  struct Slot {
    std::string tag;
    std::map<std::string, std::string> items;  // item -> canvas id
    std::map<std::string, std::string> texts;  // item -> last text written
    bool shown = false;
  };
  std::vector<NotificationRow> rows;
  std::vector<Slot> slots;
  int laid_width = 0, height = 0;
  int row_h = 0;
  std::string app_font, title_font, body_font, time_font;
  std::string empty_item, empty;
  long long writes = 0;
  OneShot resize;

  State(PelboDesktopApp& a, std::string c) : app(a), tk(a.tk), canvas(std::move(c)), resize(a.timer()) {}

  void put(Slot& s, const std::string& item, const std::string& text) {
    auto it = s.texts.find(item);
    if (it != s.texts.end() && it->second == text) return;
    s.texts[item] = text;
    ++writes;
    tk.call({canvas, "itemconfigure", s.items[item], "-text", text});
  }

  void make_slot() {
    Slot s;
    s.tag = "slot" + std::to_string(slots.size());
    auto text = [&](const char* key, const char* anchor, const std::string& font, const char* color) {
      s.items[key] = tk.call({canvas, "create", "text", 0, 0, "-anchor", anchor, "-font", font, "-fill", color,
                              "-text", "", "-tags", s.tag, "-state", "hidden"});
    };
    text("app", "w", app_font, SOFT_PURPLE);
    text("title", "w", title_font, TEXT);
    text("time", "e", time_font, DIM);
    text("body", "w", body_font, MUTED);
    s.items["sep"] = tk.call({canvas, "create", "rectangle", 0, 0, 0, 0, "-fill", GRID, "-outline", "", "-width", 0,
                              "-tags", s.tag, "-state", "hidden"});
    slots.push_back(std::move(s));
  }

  int width() {
    if (laid_width > 0) return laid_width;
    return std::stoi(tk.call({"winfo", "width", canvas}));
  }

  std::string time_text(const NotificationRow& r, double now) const {
    return r.ts ? fmt_ago(*r.ts, now) : std::string();
  }

  void layout() {
    const int w = width();
    const int h = std::max(app.px(72), static_cast<int>(rows.size()) * row_h);
    if (h != height) {
      height = h;
      tk.call({canvas, "configure", "-height", h});
    }
    tk.call({canvas, "coords", empty_item, w / 2.0, app.px(24)});
    tk.call({canvas, "itemconfigure", empty_item, "-width", std::max(app.px(160), w - app.px(40))});
    if (w < app.px(120)) return;
    const int margin = app.px(10);
    const double now = app.clock.wall();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Slot& s = slots[i];
      const NotificationRow& r = rows[i];
      const double top = static_cast<double>(i) * row_h;
      const std::string name = fit_text(tk, app_font, r.app, app.px(140));
      put(s, "app", name);
      const int name_w = std::stoi(tk.call({"font", "measure", app_font, name}));
      const int title_x = margin + name_w + app.px(8);
      const int room = w - app.px(NotificationList::TIME_W) - margin - title_x;
      put(s, "title", room > app.px(24) ? fit_text(tk, title_font, r.title, room) : "");
      put(s, "body", fit_text(tk, body_font, r.text, w - 2 * margin));
      put(s, "time", time_text(r, now));
      const double line1 = top + app.px(18), line2 = top + app.px(37);
      tk.call({canvas, "coords", s.items["app"], margin, line1});
      tk.call({canvas, "coords", s.items["title"], title_x, line1});
      tk.call({canvas, "coords", s.items["time"], w - margin, line1});
      tk.call({canvas, "coords", s.items["body"], margin, line2});
      const double bottom = top + row_h;
      if (i + 1 < rows.size())
        tk.call({canvas, "coords", s.items["sep"], margin, bottom - 1, w - margin, bottom});
      else
        tk.call({canvas, "coords", s.items["sep"], 0, 0, 0, 0});
    }
  }
};

NotificationList::NotificationList(const std::string& master, PelboDesktopApp& app) {
  WidgetKit& kit = *app.kit;
  canvas = kit.style.child(master, "notes");
  app.tk.call({"canvas", canvas, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0, "-height",
               app.px(72), "-width", app.px(200)});
  state_ = std::make_shared<State>(app, canvas);
  State& st = *state_;
  st.row_h = app.px(ROW_H);
  st.height = app.px(72);
  st.app_font = kit.fonts.s(11);
  st.title_font = kit.fonts.s(12);
  st.body_font = kit.fonts(12);
  st.time_font = kit.fonts(11);
  st.empty_item = app.tk.call({canvas, "create", "text", 0, 0, "-anchor", "n", "-justify", "center", "-fill", MUTED,
                               "-font", st.body_font, "-text", ""});
  std::weak_ptr<State> weak = state_;
  app.tk.call({"bind", canvas, "<Configure>", app.tk.command([weak](const std::vector<std::string>&) {
                 auto s = weak.lock();
                 if (!s) return;
                 s->resize.start_if_idle(RESIZE_MS, [weak] {
                   auto st = weak.lock();
                   if (!st) return;
                   const int w = std::stoi(st->tk.call({"winfo", "width", st->canvas}));
                   if (w == st->laid_width) return;
                   st->laid_width = w;
                   st->layout();
                 });
               }, canvas)});
}

NotificationList::~NotificationList() = default;

void NotificationList::set_rows(const std::vector<NotificationRow>& rows, const std::string& empty_text) {
  State& st = *state_;
  st.rows = rows;
  while (st.slots.size() < rows.size()) st.make_slot();
  for (std::size_t i = 0; i < st.slots.size(); ++i) {
    const bool show = i < rows.size();
    if (st.slots[i].shown == show) continue;
    st.slots[i].shown = show;
    st.tk.call({st.canvas, "itemconfigure", st.slots[i].tag, "-state", show ? "normal" : "hidden"});
  }
  const std::string empty = rows.empty() ? empty_text : "";
  if (empty != st.empty) {
    st.empty = empty;
    ++st.writes;
    st.tk.call({st.canvas, "itemconfigure", st.empty_item, "-text", empty});
  }
  st.layout();
}

void NotificationList::tick(double now) {
  State& st = *state_;
  for (std::size_t i = 0; i < st.rows.size(); ++i) st.put(st.slots[i], "time", st.time_text(st.rows[i], now));
}

std::size_t NotificationList::slots() const { return state_->slots.size(); }
std::size_t NotificationList::shown() const { return state_->rows.size(); }
std::string NotificationList::empty_text() const { return state_->empty; }
long long NotificationList::writes() const { return state_->writes; }

std::string NotificationList::item_text(std::size_t row, const std::string& item) const {
  if (row >= state_->slots.size()) return {};
  auto it = state_->slots[row].texts.find(item);
  return it == state_->slots[row].texts.end() ? std::string() : it->second;
}

}  // namespace pelbo
