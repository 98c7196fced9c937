#include "app_window/fitting.h"

#include <algorithm>

#include "app_window/toolkit.h"
#include "base/text.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

// Sent to a label that needs another width for its whole text.
const char* const NATURAL_WIDTH = "<<NaturalWidth>>";

int whole(const std::string& s) {
  try {
    return s.empty() ? 0 : std::stoi(s);
  } catch (...) {
    return 0;
  }
}

// Gives each line its height and its items their places in it.
void stack_lines(const std::vector<std::vector<size_t>>& lines, const std::vector<FlowItem>& items, int gap_y,
                 FlowLayout& out) {
  int y = 0;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    int h = 0;
    for (size_t i : line) h = std::max(h, items[i].height);
    if (y > 0) y += gap_y;
    for (size_t i : line) {
      out.places[i].y = y + (h - items[i].height) / 2;
      out.places[i].height = items[i].height;
    }
    y += h;
  }
  out.height = y;
}

}  // namespace

FlowLayout flow_lines(const std::vector<FlowItem>& items, int width, int gap_x, int gap_y) {
  FlowLayout out;
  out.places.resize(items.size());
  const bool bounded = width > 1;
  auto room = [&](int w) { return bounded ? std::min(w, width) : w; };
  std::vector<std::vector<size_t>> lines(1);
  int x = 0;  // the end of the last line's items
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].right) continue;
    const int w = room(items[i].width);
    if (!lines.back().empty() && bounded && x + gap_x + w > width) {
      lines.emplace_back();
      x = 0;
    }
    const int at = lines.back().empty() ? 0 : x + gap_x;
    out.places[i].x = at;
    out.places[i].width = w;
    x = at + w;
    lines.back().push_back(i);
  }
  std::vector<size_t> group;
  int total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].right) continue;
    total += (group.empty() ? 0 : gap_x) + room(items[i].width);
    group.push_back(i);
  }
  if (!group.empty()) {
    // The group at the right end of the last line when it fits there, else
    // on lines of its own (as many as it needs), each set against the right
    // end.
    const bool beside = !lines.back().empty() && (!bounded || x + gap_x + total <= width);
    std::vector<std::vector<size_t>> runs(1);
    int used = 0;
    for (size_t i : group) {
      const int w = room(items[i].width);
      if (!beside && bounded && !runs.back().empty() && used + gap_x + w > width) {
        runs.emplace_back();
        used = 0;
      }
      used += (runs.back().empty() ? 0 : gap_x) + w;
      runs.back().push_back(i);
    }
    const int right_end = bounded ? width : (beside ? x + gap_x + total : total);
    for (size_t r = 0; r < runs.size(); ++r) {
      int span = -gap_x;
      for (size_t i : runs[r]) span += gap_x + room(items[i].width);
      int at = right_end - span;
      for (size_t i : runs[r]) {
        out.places[i].x = at;
        out.places[i].width = room(items[i].width);
        at += out.places[i].width + gap_x;
      }
      if (r == 0 && (beside || lines.back().empty())) {
        lines.back().insert(lines.back().end(), runs[r].begin(), runs[r].end());
      } else {
        lines.push_back(runs[r]);
      }
    }
  }
  stack_lines(lines, items, gap_y, out);
  return out;
}

FlowLayout flow_cells(const std::vector<FlowItem>& items, int width, int columns, int gap_x, int gap_y,
                      bool stretch) {
  FlowLayout out;
  out.places.resize(items.size());
  if (items.empty()) return out;
  int widest = 0;
  for (const FlowItem& it : items) widest = std::max(widest, it.width);
  int n = std::clamp(columns, 1, static_cast<int>(items.size()));
  auto cell = [&](int k) { return width > 1 ? (width - (k - 1) * gap_x) / k : widest; };
  while (n > 1 && widest > cell(n)) --n;
  const int c = std::max(1, cell(n));
  std::vector<std::vector<size_t>> lines((items.size() + n - 1) / n);
  for (size_t i = 0; i < items.size(); ++i) {
    const int column = static_cast<int>(i % n);
    out.places[i].x = column * (c + gap_x);
    out.places[i].width = stretch ? c : std::min(items[i].width, c);
    lines[i / n].push_back(i);
  }
  stack_lines(lines, items, gap_y, out);
  return out;
}

// ---------------------------------------------------------------------------

struct FlowRow::State {
  tk::Interp& tk;
  std::string frame;
  int gap_x, gap_y;
  struct Item {
    std::string widget;
    bool right;
    std::function<int()> natural;
    std::string placed;  // the place options last applied
  };
  std::vector<Item> items;
  int columns = 0;  // 0: lines
  bool stretch = false;
  std::string request;  // the frame's size request last applied
  bool busy = false;

  void layout() {
    if (busy || tk.call({"winfo", "exists", frame}) != "1") return;
    busy = true;  // the placing below reports sizes back while it runs
    try {
      run();
    } catch (...) {
      busy = false;
      throw;
    }
    busy = false;
  }

  void run() {
    std::vector<FlowItem> sizes;
    int widest = 0;
    for (const Item& it : items) {
      FlowItem f;
      f.width = it.natural ? it.natural() : whole(tk.call({"winfo", "reqwidth", it.widget}));
      f.height = whole(tk.call({"winfo", "reqheight", it.widget}));
      f.right = it.right;
      widest = std::max(widest, f.width);
      sizes.push_back(f);
    }
    const int width = whole(tk.call({"winfo", "width", frame}));
    const FlowLayout l = columns > 0 ? flow_cells(sizes, width, columns, gap_x, gap_y, stretch)
                                     : flow_lines(sizes, width, gap_x, gap_y);
    for (size_t i = 0; i < items.size(); ++i) {
      const FlowPlace& p = l.places[i];
      // A widget given its own request keeps following it; one given less
      // is held to what it gets.
      const bool held = p.width != sizes[i].width || items[i].natural;
      const std::string w = held ? std::to_string(p.width) : "";
      const std::string placed = std::to_string(p.x) + "," + std::to_string(p.y) + "," + w;
      if (placed == items[i].placed) continue;
      items[i].placed = placed;
      tk.call({"place", items[i].widget, "-in", frame, "-x", p.x, "-y", p.y, "-width", w});
    }
    const std::string request = std::to_string(widest) + "x" + std::to_string(l.height);
    if (request != this->request) {
      this->request = request;
      tk.call({frame, "configure", "-width", std::max(1, widest), "-height", std::max(1, l.height)});
    }
  }
};

FlowRow::FlowRow(tk::Interp& tk, const std::string& frame, int gap_x, int gap_y)
    : state_(std::make_shared<State>(State{tk, frame, gap_x, gap_y, {}})) {
  auto st = state_;
  tk.call({"bind", frame, "<Configure>", tk.command([st](const std::vector<std::string>&) { st->layout(); }, frame)});
}

void FlowRow::add(const std::string& widget, bool right, std::function<int()> natural) {
  State& s = *state_;
  s.items.push_back({widget, right, std::move(natural), {}});
  auto st = state_;
  // A widget whose size changes (a new text), or whose text needs another
  // width, is laid out again.
  const std::string again = s.tk.command([st](const std::vector<std::string>&) { st->layout(); }, widget);
  for (const char* event : {"<Configure>", NATURAL_WIDTH}) s.tk.call({"bind", widget, event, "+" + again});
  s.layout();
}

void FlowRow::cells(int columns, bool stretch) {
  state_->columns = columns;
  state_->stretch = stretch;
  for (auto& it : state_->items) it.placed.clear();
  state_->layout();
}

void FlowRow::layout() { state_->layout(); }
const std::string& FlowRow::frame() const { return state_->frame; }

// ---------------------------------------------------------------------------

namespace {

// The label's own space beside its text: borders, focus ring and padding.
int label_frame_width(tk::Interp& tk, const std::string& label) {
  if (tk.call({"winfo", "class", label}) != "TLabel") {
    int sum = 0;
    for (const char* o : {"-padx", "-borderwidth", "-highlightthickness"}) sum += whole(tk.call({label, "cget", o}));
    return 2 * sum;
  }
  const std::vector<std::string> pad = split_ws(tk.call({label, "cget", "-padding"}));
  if (pad.empty()) return 0;
  return whole(pad[0]) + whole(pad.size() > 2 ? pad[2] : pad[0]);
}

}  // namespace

void wrap_to_width(tk::Interp& tk, const std::string& label, int max_px) {
  if (max_px > 0) tk.call({label, "configure", "-wraplength", max_px});
  tk::Interp* interp = &tk;
  const int frame = label_frame_width(tk, label);
  const std::string cmd = tk.command(
      [interp, label, max_px, frame](const std::vector<std::string>& a) {
        if (a.empty()) return;
        const int width = whole(a[0]) - frame;
        if (width <= 1) return;
        const int wrap = max_px > 0 ? std::min(max_px, width) : width;
        if (whole(interp->call({label, "cget", "-wraplength"})) != wrap)
          interp->call({label, "configure", "-wraplength", wrap});
      },
      label);
  tk.call({"bind", label, "<Configure>", "+" + tk.call({"list", cmd, "%w"})});
}

// ---------------------------------------------------------------------------

struct FitLabel::State {
  tk::Interp& tk;
  std::string path, font, text, shown;
  void fit() {
    const int width = whole(tk.call({"winfo", "width", path}));
    const std::string s = width > 1 ? fit_text(tk, font, text, width) : text;
    if (s == shown) return;
    shown = s;
    tk.call({path, "configure", "-text", s});
  }
};

FitLabel::FitLabel(tk::Interp& tk, const std::string& label, const std::string& font)
    : state_(std::make_shared<State>(State{tk, label, font, tk.call({label, "cget", "-text"}), {}})) {
  tk.call({label, "configure", "-width", 1});
  auto st = state_;
  tk.call({"bind", label, "<Configure>",
           "+" + tk.command([st](const std::vector<std::string>&) { st->fit(); }, label)});
  state_->fit();
}

void FitLabel::set(const std::string& text) {
  if (text == state_->text) return;
  state_->text = text;
  state_->fit();
  state_->tk.call({"event", "generate", state_->path, NATURAL_WIDTH});
}

const std::string& FitLabel::text() const { return state_->text; }
const std::string& FitLabel::path() const { return state_->path; }

int FitLabel::natural() const {
  return whole(state_->tk.call({"font", "measure", state_->font, state_->text}));
}

}  // namespace pelbo
