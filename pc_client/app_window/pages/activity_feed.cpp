#include "app_window/pages/activity_feed.h"

#include <algorithm>
#include <sstream>

#include "app_window/app.h"
#include "app_window/pages/canvas_scroll.h"
#include "app_window/pages/page_model.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

namespace {

constexpr long long LAYOUT_MS = 60;

std::string make_canvas(tk::Interp& tk, tk::StyleKit& style, const std::string& master) {
  std::string path = style.child(master, "feed");
  tk.call({"canvas", path, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0, "-yscrollincrement", 1,
           "-takefocus", 0});
  return path;
}

// The lower edge of a canvas box "x0 y0 x1 y1"; none for an item without extent.
std::optional<double> box_bottom(const std::string& box) {
  std::istringstream in(box);
  double x0, y0, x1, y1;
  if (in >> x0 >> y0 >> x1 >> y1 && y1 > y0) return y1;
  return std::nullopt;
}

}  // namespace

struct ActivityFeed::State {
  State(PelboDesktopApp& a, tk::Interp& t, std::string cv, std::string b)
      : app(a), tk(t), canvas(cv), scroll(t, cv, std::move(b)), layout_job(a.timer()) {}
  PelboDesktopApp& app;
  tk::Interp& tk;
  std::string canvas;
  CanvasScroll scroll;
  FeedMetrics m;
  std::string glyph_font, pill_font, query_font, reply_font, small_font, measure_font;
  std::map<std::string, Row> rows;
  std::vector<std::string> order;
  std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> pills;
  int laid_width = 0;
  OneShot layout_job;  // at most one pending layout after resizes
  std::string empty_text;
  long long counter = 0;
  long long writes = 0;
  bool alive = true;

  std::string call(const std::vector<tk::Arg>& argv) { return tk.call(argv); }

  // Writes one option of one item when its value changed.
  void put(Row& row, const std::string& key, const std::string& option, const std::string& value) {
    auto& last = row.written[key];
    auto it = last.find(option);
    if (it != last.end() && it->second == value) return;
    last[option] = value;
    ++writes;
    call({canvas, "itemconfigure", row.items[key], option, value});
  }

  int width() { return laid_width > 0 ? laid_width : std::stoi(call({"winfo", "width", canvas})); }

  std::pair<std::string, int> pill(const SourcePill& p) {
    auto key = std::make_pair(p.label, p.color);
    auto it = pills.find(key);
    if (it != pills.end()) return it->second;
    const int label_px = std::stoi(call({"font", "measure", pill_font, p.label}));
    const std::string fill = tint(p.color, 0.16);
    const std::string image = app.kit->pill_image(pill_width(label_px, app.scale), 18, fill, fill, 6);
    const int w = std::stoi(call({"image", "width", image}));
    return pills.emplace(key, std::make_pair(image, w)).first->second;
  }

  Row& make_row(const std::string& id) {
    Row& row = rows[id];
    row.tag = "row" + std::to_string(++counter);
    auto text = [&](const char* key, const char* anchor, const std::string& font) {
      row.items[key] = call({canvas, "create", "text", 0, 0, "-anchor", anchor, "-font", font, "-tags", row.tag});
    };
    row.items["separator"] =
        call({canvas, "create", "rectangle", 0, 0, 0, 0, "-outline", "", "-width", 0, "-fill", GRID, "-tags", row.tag});
    text("glyph", "center", glyph_font);
    row.items["pill"] = call({canvas, "create", "image", 0, 0, "-anchor", "w", "-tags", row.tag});
    text("label", "center", pill_font);
    text("query", "w", query_font);
    call({canvas, "itemconfigure", row.items["query"], "-fill", TEXT, "-justify", "left"});
    text("time", "e", small_font);
    call({canvas, "itemconfigure", row.items["time"], "-fill", DIM});
    text("reply", "nw", reply_font);
    call({canvas, "itemconfigure", row.items["reply"], "-justify", "left"});
    text("meta", "nw", small_font);
    call({canvas, "itemconfigure", row.items["meta"], "-fill", DIM});
    return row;
  }

  void fill(Row& row, const Json& entry) {
    row.entry = entry;
    const ActivityRowContent c = activity_row(entry, app.clock.wall());
    put(row, "glyph", "-text", app.glyph(c.glyph));
    put(row, "glyph", "-fill", c.glyph_color);
    const auto [image, w] = pill(c.pill);
    row.pill_width = w;
    put(row, "pill", "-image", image);
    put(row, "label", "-text", c.pill.label);
    put(row, "label", "-fill", c.pill.color);
    put(row, "time", "-text", c.time);
    put(row, "reply", "-text", c.reply);
    put(row, "reply", "-fill", c.reply_color);
    row.query = c.query;
    row.meta_shown = !c.meta.empty();
    put(row, "meta", "-text", c.meta);
    put(row, "meta", "-state", c.meta.empty() ? "hidden" : "normal");
    layout(row);
  }

  void layout(Row& row) {
    const int w = width();
    const double y = row.top;
    const RowPlacement p = row_placement(m, w, y, row.pill_width);
    auto at = [&](const char* key, double x, double yy) { call({canvas, "coords", row.items[key], x, yy}); };
    at("glyph", p.glyph_x, p.header_y);
    at("pill", p.pill_x, p.header_y);
    at("label", p.label_x, p.header_y);
    put(row, "query", "-text", fit_text(tk, measure_font, row.query, p.query_room));
    at("query", p.query_x, p.header_y);
    at("time", p.time_x, p.header_y);
    put(row, "reply", "-width", std::to_string(p.reply_wrap));
    at("reply", p.reply_x, p.reply_y);
    const std::optional<double> reply_bottom = box_bottom(call({canvas, "bbox", row.items["reply"]}));
    std::optional<double> meta_bottom;
    if (row.meta_shown) {
      at("meta", p.reply_x, meta_top(m, y, reply_bottom));
      meta_bottom = box_bottom(call({canvas, "bbox", row.items["meta"]}));
    }
    const RowBottom b = row_bottom(m, w, y, reply_bottom, meta_bottom);
    call({canvas, "coords", row.items["separator"], b.rule_x0, b.bottom - 1, b.rule_x1, b.bottom});
    row.height = b.bottom - y;
  }

  void remove(const std::string& id) {
    auto it = rows.find(id);
    if (it == rows.end()) return;
    call({canvas, "delete", it->second.tag});
    rows.erase(it);
  }

  void restack() {
    double y = m.edge;
    for (const std::string& id : order) {
      Row& row = rows[id];
      if (row.top != y) {
        call({canvas, "move", row.tag, 0, y - row.top});
        row.top = y;
      }
      y += row.height;
    }
    call({canvas, "itemconfigure", empty_text, "-state", rows.empty() ? "normal" : "hidden"});
    scroll.update(rows.empty() ? 0 : static_cast<int>(y + m.edge));
  }

  void resized() {
    if (!alive) return;
    const int w = std::stoi(call({"winfo", "width", canvas}));
    call({canvas, "coords", empty_text, w / 2.0, m.empty_top});
    call({canvas, "itemconfigure", empty_text, "-width", std::max(m.empty_min, w - m.empty_side)});
    if (w != laid_width) {
      laid_width = w;
      for (auto& [id, row] : rows) layout(row);
    }
    restack();
  }
};

ActivityFeed::ActivityFeed(PelboDesktopApp& app, const std::string& master)
    : canvas(make_canvas(app.tk, app.kit->style, master)),
      scrollbar(app.kit->style, master, {canvas, "yview"}, CARD, app.scale) {
  tk::Interp& tk = app.tk;
  state_ = std::make_shared<State>(app, tk, canvas, scrollbar.path);
  State& st = *state_;
  st.m = FeedMetrics::scaled([&app](double v) { return app.px(v); });
  Fonts& fonts = app.kit->fonts;
  st.glyph_font = fonts.icon_tk(16);
  st.pill_font = fonts.tk(9, fonts.ui, "bold");
  st.query_font = fonts.tk(13, fonts.semi);
  st.reply_font = fonts.tk(12);
  st.small_font = fonts.tk(11);
  st.measure_font = st.query_font;
  tk.call({canvas, "configure", "-yscrollcommand", scrollbar.set_command()});
  st.empty_text = tk.call({canvas, "create", "text", 0, 0, "-anchor", "n", "-justify", "center", "-text",
                           ACTIVITY_EMPTY_TEXT, "-fill", MUTED, "-font", fonts.tk(12)});
  std::weak_ptr<State> weak = state_;
  tk.call({"bind", canvas, "<Configure>", tk.command([weak](const std::vector<std::string>&) {
             auto s = weak.lock();
             if (!s || !s->alive) return;
             s->layout_job.start_if_idle(LAYOUT_MS, [weak] {
               if (auto s2 = weak.lock()) s2->resized();
             });
           }, canvas)});
  register_scroll_target(tk, canvas, [weak](int pixels) {
    if (auto s = weak.lock(); s && s->alive) s->scroll.scroll(pixels);
  });
}

ActivityFeed::~ActivityFeed() {
  state_->alive = false;
  state_->layout_job.cancel();
}

void ActivityFeed::upsert(const Json& entry, bool restack) {
  State& st = *state_;
  const std::string id = activity_id(entry);
  if (id.empty()) return;
  auto it = st.rows.find(id);
  if (it == st.rows.end()) {
    Row& row = st.make_row(id);
    row.top = st.m.edge;
    st.order.insert(st.order.begin(), id);
    while (st.order.size() > MAX_ACTIVITY_ROWS) {
      st.remove(st.order.back());
      st.order.pop_back();
    }
    st.fill(row, entry);
    if (restack) st.restack();
    return;
  }
  const double before = it->second.height;
  st.fill(it->second, entry);
  if (restack && it->second.height != before) st.restack();
}

void ActivityFeed::remove_missing(const std::set<std::string>& keep) {
  State& st = *state_;
  std::vector<std::string> kept;
  for (const std::string& id : st.order) {
    if (keep.count(id))
      kept.push_back(id);
    else
      st.remove(id);
  }
  st.order = std::move(kept);
  st.restack();
}

void ActivityFeed::restack() { state_->restack(); }

void ActivityFeed::tick() {
  State& st = *state_;
  const double now = st.app.clock.wall();
  for (auto& [id, row] : st.rows) st.put(row, "time", "-text", fmt_ago(member(row.entry, "ts"), now));
}

void ActivityFeed::scroll_pixels(int pixels) { state_->scroll.scroll(pixels); }

const std::vector<std::string>& ActivityFeed::order() const { return state_->order; }

const ActivityFeed::Row* ActivityFeed::row(const std::string& id) const {
  auto it = state_->rows.find(id);
  return it == state_->rows.end() ? nullptr : &it->second;
}

bool ActivityFeed::scrollbar_shown() const { return state_->scroll.shown(); }
long long ActivityFeed::writes() const { return state_->writes; }

void ActivityFeed::resize_now() {
  state_->layout_job.cancel();
  state_->resized();
}

}  // namespace pelbo
