#include "app_window/pages/process_table.h"

#include <algorithm>
#include <cmath>

#include "app_window/app.h"
#include "app_window/pages/canvas_scroll.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/numfmt.h"
#include "tk/interp.h"

namespace pelbo {

TableMetrics TableMetrics::scaled(const std::function<int(double)>& px) {
  TableMetrics m;
  for (int* v : {&m.row_h, &m.btn_w, &m.btn_h, &m.pill_edge, &m.mem_gap, &m.cpu_w, &m.pid_w, &m.name_x, &m.name_min,
                 &m.name_gap, &m.rule_side, &m.header_h, &m.empty_top})
    *v = px(*v);
  return m;
}

ProcessColumns process_columns(const TableMetrics& m, int width) {
  ProcessColumns c;
  c.pill_right = width - m.pill_edge;
  c.pill_center = c.pill_right - m.btn_w / 2;
  c.mem = c.pill_right - m.btn_w - m.mem_gap;
  c.cpu = c.mem - m.cpu_w;
  c.pid = c.cpu - m.pid_w;
  c.name = m.name_x;
  c.name_w = std::max(m.name_min, c.pid - m.name_gap - m.name_x);
  return c;
}

ProcessHit process_hit(const TableMetrics& m, const std::optional<ProcessColumns>& columns, double x, double y,
                       int count) {
  if (m.row_h <= 0) return {};
  const int row = static_cast<int>(std::floor(y / m.row_h));
  if (row < 0 || row >= count) return {};
  ProcessHit hit{row, false};
  if (columns) {
    const double centre_y = row * m.row_h + m.row_h / 2.0;
    hit.on_pill = std::abs(x - columns->pill_center) <= m.btn_w / 2.0 && std::abs(y - centre_y) <= m.btn_h / 2.0;
  }
  return hit;
}

std::string cpu_color(double cpu) {
  if (cpu >= 50) return RED;
  if (cpu >= 20) return AMBER;
  return TEXT;
}

ProcessCells process_cells(const Json& row) {
  ProcessCells c;
  c.name = text(member(row, "name"));
  if (c.name.empty()) c.name = "?";
  c.pid = text(member(row, "pid"));
  const double cpu = _num(member(row, "cpu")).value_or(0.0);
  c.cpu = fixed(cpu, 1) + "%";
  c.cpu_color = cpu_color(cpu);
  c.mem = fmt_mem(member(row, "mem_mb"));
  return c;
}

namespace {

// The table's canvas, made before its scrollbar, which speaks to it.
std::string make_canvas(tk::Interp& tk, const std::string& path) {
  tk.call({"canvas", path, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0, "-yscrollincrement", 1,
           "-takefocus", 0});
  return path;
}

}  // namespace

struct ProcessTable::State {
  State(PelboDesktopApp& a, std::string cv, std::string hd, std::string bar,
        std::function<void(const Json&)> on_end)
      : app(a), tk(a.tk), canvas(cv), header(std::move(hd)), scroll(a.tk, cv, std::move(bar)),
        on_end_task(std::move(on_end)) {}
  PelboDesktopApp& app;
  tk::Interp& tk;
  std::string canvas, header;
  CanvasScroll scroll;
  std::function<void(const Json&)> on_end_task;
  TableMetrics m;
  std::string name_font;
  Json rows = Json::array();
  std::vector<Slot> slots;
  std::map<std::pair<std::string, int>, std::string> names;
  std::optional<ProcessColumns> columns;
  ProcessHit hover;
  std::string pill, pill_hover;
  std::string empty_item;
  std::string empty_text = LOADING_PROCESSES_TEXT;
  std::string empty_written = LOADING_PROCESSES_TEXT, empty_state_written = "normal";
  std::map<std::string, std::string> header_items;
  long long writes = 0;
  bool alive = true;

  std::string call(const std::vector<tk::Arg>& argv) { return tk.call(argv); }
  int width_of(const std::string& widget) { return std::stoi(call({"winfo", "width", widget})); }
  int height_of(const std::string& widget) { return std::stoi(call({"winfo", "height", widget})); }
  std::string tag(std::size_t i) const { return "r" + std::to_string(i); }

  // Writes one option of a row's item when it differs from the last written.
  void put(Slot& slot, std::string& last, const char* key, const char* option, const std::string& value) {
    if (last == value) return;
    last = value;
    ++writes;
    call({canvas, "itemconfigure", slot.items[key], option, value});
  }

  void make_slot() {
    const std::size_t i = slots.size();
    Slot& s = slots.emplace_back();
    const std::string t = tag(i);
    const std::string font = name_font;
    s.items["bg"] = call({canvas, "create", "rectangle", 0, 0, 0, 0, "-fill", CARD, "-outline", "", "-width", 0,
                          "-tags", t});
    s.items["rule"] = call({canvas, "create", "line", 0, 0, 0, 0, "-fill", GRID, "-width", 1, "-tags", t});
    auto text_item = [&](const char* key, const char* anchor, const char* color) {
      s.items[key] = call({canvas, "create", "text", 0, 0, "-anchor", anchor, "-fill", color, "-font", font, "-tags", t});
    };
    text_item("name", "w", TEXT);
    text_item("pid", "e", MUTED);
    text_item("cpu", "e", TEXT);
    text_item("mem", "e", TEXT);
    s.color = TEXT;
    s.items["pill"] = call({canvas, "create", "image", 0, 0, "-anchor", "center", "-image", pill, "-tags", t});
    s.items["label"] = call({canvas, "create", "text", 0, 0, "-anchor", "center", "-text", "End task", "-fill",
                             SOFT_RED, "-font", app.kit->fonts.tk(11), "-tags", t});
    s.shown = true;
    if (columns) place(i);
  }

  void place(std::size_t i) {
    Slot& s = slots[i];
    const ProcessColumns& c = *columns;
    const int w = width_of(canvas);
    const double top = static_cast<double>(i) * m.row_h;
    const double mid = top + m.row_h / 2.0;
    const double rule_y = top + m.row_h - 1;
    call({canvas, "coords", s.items["bg"], 0, top, w, top + m.row_h});
    call({canvas, "coords", s.items["rule"], m.rule_side, rule_y, w - m.rule_side, rule_y});
    call({canvas, "coords", s.items["name"], c.name, mid});
    call({canvas, "coords", s.items["pid"], c.pid, mid});
    call({canvas, "coords", s.items["cpu"], c.cpu, mid});
    call({canvas, "coords", s.items["mem"], c.mem, mid});
    call({canvas, "coords", s.items["pill"], c.pill_center, mid});
    call({canvas, "coords", s.items["label"], c.pill_center, mid});
  }

  std::string fit(const std::string& name) {
    const int room = columns->name_w;
    const auto key = std::make_pair(name, room);
    if (auto it = names.find(key); it != names.end()) return it->second;
    if (names.size() > NAME_CACHE_MAX) names.clear();
    return names.emplace(key, fit_text(tk, name_font, name, room)).first->second;
  }

  void set_rows(const Json& list, const std::string& empty) {
    rows = list.is_array() ? list : Json::array();
    empty_text = empty;
    if (!columns) return;
    while (slots.size() < rows.size()) make_slot();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Slot& s = slots[i];
      if (!s.shown) {
        s.shown = true;
        ++writes;
        call({canvas, "itemconfigure", tag(i), "-state", "normal"});
      }
      const ProcessCells cells = process_cells(rows[i]);
      put(s, s.name, "name", "-text", fit(cells.name));
      put(s, s.pid, "pid", "-text", cells.pid);
      put(s, s.cpu, "cpu", "-text", cells.cpu);
      put(s, s.color, "cpu", "-fill", cells.cpu_color);
      put(s, s.mem, "mem", "-text", cells.mem);
    }
    for (std::size_t i = rows.size(); i < slots.size(); ++i) {
      if (!slots[i].shown) continue;
      slots[i].shown = false;
      ++writes;
      call({canvas, "itemconfigure", tag(i), "-state", "hidden"});
    }
    const std::string empty_state = rows.empty() ? "normal" : "hidden";
    if (empty_written != empty_text || empty_state_written != empty_state) {
      empty_written = empty_text;
      empty_state_written = empty_state;
      ++writes;
      call({canvas, "itemconfigure", empty_item, "-text", empty_text, "-state", empty_state});
    }
    if (hover.row >= static_cast<int>(rows.size())) set_hover({});
    update_region();
  }

  void update_region() { scroll.update(static_cast<int>(rows.size()) * m.row_h); }

  void layout() {
    if (!alive) return;
    const int w = width_of(canvas);
    if (w < 50) return;
    const ProcessColumns next = process_columns(m, w);
    if (!columns || *columns != next) {
      const bool first = !columns;
      columns = next;
      names.clear();
      for (std::size_t i = 0; i < slots.size(); ++i) {
        place(i);
        slots[i].name.clear();
      }
      call({canvas, "coords", empty_item, w / 2.0, m.empty_top});
      // The first layout draws what came before it, with its own empty text.
      if (first)
        set_rows(Json(rows), empty_text);
      else if (!rows.empty())
        set_rows(Json(rows), NO_PROCESSES_TEXT);
    }
    update_region();
  }

  void layout_header() {
    if (!alive) return;
    const int w = width_of(header), h = height_of(header);
    if (w < 50) return;
    const ProcessColumns c = process_columns(m, w);
    const double mid = h / 2.0;
    call({header, "coords", header_items["name"], c.name, mid});
    call({header, "coords", header_items["pid"], c.pid, mid});
    call({header, "coords", header_items["cpu"], c.cpu, mid});
    call({header, "coords", header_items["mem"], c.mem, mid});
    call({header, "coords", header_items["rule"], m.rule_side, h - 1, w - m.rule_side, h - 1});
  }

  void set_hover(ProcessHit next) {
    if (next == hover) return;
    if (hover.row >= 0 && hover.row < static_cast<int>(slots.size())) {
      Slot& s = slots[hover.row];
      call({canvas, "itemconfigure", s.items["bg"], "-fill", CARD});
      call({canvas, "itemconfigure", s.items["pill"], "-image", pill});
    }
    if (next.row >= 0 && next.row < static_cast<int>(slots.size())) {
      Slot& s = slots[next.row];
      call({canvas, "itemconfigure", s.items["bg"], "-fill", CARD_ALT});
      call({canvas, "itemconfigure", s.items["pill"], "-image", next.on_pill ? pill_hover : pill});
    }
    if (next.on_pill != hover.on_pill) call({canvas, "configure", "-cursor", next.on_pill ? "hand2" : ""});
    hover = next;
  }

  void click(int x, int y) {
    const ProcessHit hit = hit_at(x, y);
    if (!hit.on_pill || hit.row < 0 || hit.row >= static_cast<int>(rows.size())) return;
    // A copy: the callback may replace the rows.
    const Json row = rows[hit.row];
    if (on_end_task) on_end_task(row);
  }

  ProcessHit hit_at(int x, int y) {
    const double cx = std::stod(call({canvas, "canvasx", x}));
    const double cy = std::stod(call({canvas, "canvasy", y}));
    return process_hit(m, columns, cx, cy, static_cast<int>(rows.size()));
  }
};

ProcessTable::ProcessTable(const std::string& master, PelboDesktopApp& app,
                           std::function<void(const Json& row)> on_end_task)
    : canvas(make_canvas(app.tk, app.kit->style.child(master, "procs"))),
      header(app.kit->style.child(master, "procs_head")),
      scrollbar(app.kit->style, master, {canvas, "yview"}, CARD, app.scale) {
  tk::Interp& tk = app.tk;
  state_ = std::make_shared<State>(app, canvas, header, scrollbar.path, std::move(on_end_task));
  State& st = *state_;
  st.m = TableMetrics::scaled([&app](double v) { return app.px(v); });
  Fonts& fonts = app.kit->fonts;
  st.name_font = fonts.tk(12);
  st.pill = app.kit->pill_image(84, 26, "", tint(RED, 0.45));
  st.pill_hover = app.kit->pill_image(84, 26, tint(RED, 0.22, CARD_ALT), tint(RED, 0.65));

  tk.call({canvas, "configure", "-yscrollcommand", scrollbar.set_command()});
  st.empty_item = tk.call({canvas, "create", "text", 0, st.m.empty_top, "-anchor", "n", "-justify", "center", "-text",
                           st.empty_text, "-fill", MUTED, "-font", fonts.tk(12)});

  tk.call({"canvas", header, "-height", st.m.header_h, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0,
           "-takefocus", 0});
  const std::string title_font = fonts.s(11);
  auto title = [&](const char* key, const char* text, const char* anchor) {
    st.header_items[key] =
        tk.call({header, "create", "text", 0, 0, "-anchor", anchor, "-text", text, "-fill", DIM, "-font", title_font});
  };
  title("name", "NAME", "w");
  title("pid", "PID", "e");
  title("cpu", "CPU", "e");
  title("mem", "MEMORY", "e");
  st.header_items["rule"] = tk.call({header, "create", "line", 0, 0, 0, 0, "-fill", BORDER, "-width", 1});

  std::weak_ptr<State> weak = state_;
  auto bind = [&](const std::string& widget, const char* event, std::vector<tk::Arg> fields,
                  std::function<void(State&, const std::vector<std::string>&)> fn) {
    std::vector<tk::Arg> words{"list", tk.command(
                                           [weak, fn](const std::vector<std::string>& a) {
                                             if (auto s = weak.lock(); s && s->alive) fn(*s, a);
                                           },
                                           widget)};
    for (auto& f : fields) words.push_back(f);
    tk.call({"bind", widget, event, tk.call(words)});
  };
  auto xy = [](const std::vector<std::string>& a) { return std::make_pair(std::stoi(a.at(0)), std::stoi(a.at(1))); };
  bind(canvas, "<Configure>", {}, [](State& s, const auto&) { s.layout(); });
  bind(header, "<Configure>", {}, [](State& s, const auto&) { s.layout_header(); });
  bind(canvas, "<Motion>", {"%x", "%y"}, [xy](State& s, const auto& a) {
    const auto [x, y] = xy(a);
    s.set_hover(s.hit_at(x, y));
  });
  bind(canvas, "<Leave>", {}, [](State& s, const auto&) { s.set_hover({}); });
  bind(canvas, "<Button-1>", {"%x", "%y"}, [xy](State& s, const auto& a) {
    const auto [x, y] = xy(a);
    s.click(x, y);
  });
  register_scroll_target(tk, canvas, [weak](int pixels) {
    if (auto s = weak.lock(); s && s->alive) s->scroll.scroll(pixels);
  });
}

ProcessTable::~ProcessTable() { state_->alive = false; }

void ProcessTable::set_rows(const Json& rows, const std::string& empty_text) { state_->set_rows(rows, empty_text); }
void ProcessTable::scroll_pixels(int pixels) { state_->scroll.scroll(pixels); }
void ProcessTable::motion(int x, int y) { state_->set_hover(state_->hit_at(x, y)); }
void ProcessTable::leave() { state_->set_hover({}); }
void ProcessTable::layout() { state_->layout(); }

void ProcessTable::click(int x, int y) { state_->click(x, y); }

const Json& ProcessTable::rows() const { return state_->rows; }
const std::vector<ProcessTable::Slot>& ProcessTable::slots() const { return state_->slots; }
std::optional<ProcessColumns> ProcessTable::columns() const { return state_->columns; }
ProcessHit ProcessTable::hover() const { return state_->hover; }
bool ProcessTable::scrollbar_shown() const { return state_->scroll.shown(); }
std::size_t ProcessTable::cached_names() const { return state_->names.size(); }
long long ProcessTable::writes() const { return state_->writes; }
std::string ProcessTable::empty_item() const { return state_->empty_item; }
const TableMetrics& ProcessTable::metrics() const { return state_->m; }

}  // namespace pelbo
