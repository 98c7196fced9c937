#include "term_view.h"

#include <algorithm>
#include <set>

#include "app_window/tk_timer.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tk/interp.h"
#include "vt/vt_keys.h"

namespace pelbo {

using tk::Arg;

namespace {

std::string fresh_path(const std::string& master) {
  static int counter = 0;
  return (master == "." ? "" : master) + ".term" + std::to_string(++counter);
}

std::string line_index(int line, int column = 0) { return std::to_string(line) + "." + std::to_string(column); }

// Characters the toolkit counts for a piece of UTF-8 text.
int tk_length(std::string_view text) {
  int n = 0;
  for (char32_t cp : utf8::decode(text)) n += cp > 0xFFFF ? 2 : 1;
  return n;
}

// The two fractions of a widget's view ("0.25 0.75").
std::pair<double, double> split_view(const std::string& view) {
  const auto parts = split_ws(view);
  if (parts.size() < 2) return {0.0, 1.0};
  try {
    return {std::stod(parts[0]), std::stod(parts[1])};
  } catch (const std::exception&) {
    return {0.0, 1.0};
  }
}

}  // namespace

std::pair<int, int> fit_size(int width, int height, int cell_width, int line_height, std::pair<int, int> current) {
  cell_width = std::max(1, cell_width);
  line_height = std::max(1, line_height);
  return {width < 4 * cell_width ? current.first : std::max(20, width / cell_width),
          height < 3 * line_height ? current.second : std::max(5, height / line_height)};
}

int text_column(const std::vector<VTCell>& cells, int x) {
  int n = 0;
  const int end = std::min<int>(x, static_cast<int>(cells.size()));
  for (int i = 0; i < end; ++i) n += tk_length(cells[static_cast<size_t>(i)].ch);
  return n + std::max(0, x - end);
}

TerminalView::TerminalView(tk::Interp& tk, const std::string& master, TerminalViewOptions options)
    : path(fresh_path(master)), text(path + ".text"), tk_(tk), o_(std::move(options)) {
  if (o_.timer) {
    timer_ = o_.timer;
  } else {
    own_timer_ = std::make_unique<TkTimer>(tk_);
    timer_ = own_timer_.get();
  }
  emu_ = std::make_unique<VTEmulator>(cols_, rows_, [this](const std::string& t) { reply(t); });

  font_ = tk_.call({"font", "create", "-family", o_.family, "-size", o_.size});
  bold_font_ = tk_.call({"font", "create", "-family", o_.family, "-size", o_.size, "-weight", "bold"});

  tk_.call({"frame", path, "-background", o_.bg, "-borderwidth", 0, "-highlightthickness", 0});
  tk_.call({"grid", "rowconfigure", path, 0, "-weight", 1});
  tk_.call({"grid", "columnconfigure", path, 0, "-weight", 1});
  tk_.call({"text", text, "-foreground", o_.fg, "-background", o_.bg, "-font", font_, "-wrap", "none",
            "-borderwidth", 0, "-relief", "flat", "-highlightthickness", 0, "-padx", o_.pad, "-pady", o_.pad,
            "-insertwidth", 0, "-cursor", "xterm", "-undo", 0, "-takefocus", 1, "-exportselection", 0,
            "-selectbackground", o_.select_bg, "-selectforeground", o_.fg, "-inactiveselectbackground",
            o_.select_bg, "-spacing1", 0, "-spacing2", 0, "-spacing3", 0});
  tk_.call({"grid", text, "-row", 0, "-column", 0, "-sticky", "nsew"});

  const std::vector<std::string> yview{text, "yview"};
  if (o_.make_scrollbar) {
    scrollbar_ = o_.make_scrollbar(path, yview);
  } else {
    scrollbar_.path = path + ".sb";
    tk_.call({"scrollbar", scrollbar_.path, "-orient", "vertical", "-command", tk_.call({"list", text, "yview"})});
    scrollbar_.set_command = tk_.call({"list", scrollbar_.path, "set"});
  }
  // The scrollbar follows the view through this command, which also notes
  // whether the user left the end in sight (see was_following).
  std::vector<std::string> set_words;
  const int words = std::stoi(tk_.call({"llength", scrollbar_.set_command}));
  for (int i = 0; i < words; ++i) set_words.push_back(tk_.call({"lindex", scrollbar_.set_command, i}));
  const std::string moved = tk_.command(
      [this, set_words](const std::vector<std::string>& a) {
        std::vector<Arg> argv(set_words.begin(), set_words.end());
        argv.insert(argv.end(), a.begin(), a.end());
        tk_.call(argv);
        if (a.size() >= 2 && std::stoi(tk_.call({"winfo", "height", text})) == frame_height_)
          ended_at_end_ = split_view(a[0] + " " + a[1]).second >= 0.995;
      },
      text);
  tk_.call({text, "configure", "-yscrollcommand", moved});
  // A terminal never scrolls sideways: whatever moved the view (a selection
  // dragged past the edge, a sideways wheel, a row wider than the widget
  // while it is too small to fit), its first column goes back to the left
  // edge, and a cut falls on the right.
  const std::string back_left = tk_.command(
      [this](const std::vector<std::string>& a) {
        if (!a.empty() && a[0].find_first_not_of("0.") != std::string::npos) tk_.call({text, "xview", "moveto", 0});
      },
      text);
  tk_.call({text, "configure", "-xscrollcommand", back_left});
  tk_.call({"grid", scrollbar_.path, "-row", 0, "-column", 1, "-sticky", "ns", "-padx", tk::list({2, 4}), "-pady",
            6});

  fill_live_rows();
  editable(false);  // only the view writes into it
  tk_.call({text, "tag", "configure", "cursor", "-background", o_.accent, "-foreground", o_.bg});

  // The text widget's own class bindings select and scroll; the window's
  // shared bindings (its wheel route, focus traversal) never see it.
  tk_.call({"bindtags", text, tk::list({text, "Text", tk_.call({"winfo", "toplevel", text})})});
  const std::string key = tk_.command(
      [this](const std::vector<std::string>& a) {
        if (a.size() < 3) return;
        unsigned state = 0;
        try {
          state = static_cast<unsigned>(std::stoul(a[2]));
        } catch (const std::exception&) {
        }
        on_key(a[0], a[1], state);
      },
      text);
  tk_.call({"bind", text, "<KeyPress>", key + " %K %A %s; break"});
  const std::string focus = tk_.command([this](const std::vector<std::string>&) { focus_term(); }, text);
  tk_.call({"bind", text, "<Button-1>", focus});
  const std::string menu = tk_.command(
      [this](const std::vector<std::string>& a) {
        if (a.size() >= 2) open_menu(std::stoi(a[0]), std::stoi(a[1]));
      },
      text);
  tk_.call({"bind", text, "<Button-3>", menu + " %X %Y"});
  const std::string cursor = tk_.command([this](const std::vector<std::string>&) { place_cursor(); }, text);
  tk_.call({"bind", text, "<FocusIn>", cursor});
  tk_.call({"bind", text, "<FocusOut>", cursor});
  tk_.call({"bind", text, "<Configure>", tk_.command([this](const std::vector<std::string>&) { on_configure(); }, text)});

  menu_ = text + ".menu";
  tk_.call({"menu", menu_, "-tearoff", 0, "-background", o_.select_bg, "-foreground", o_.fg, "-activebackground",
            o_.accent, "-activeforeground", o_.bg, "-borderwidth", 0, "-relief", "flat"});
  tk_.call({menu_, "add", "command", "-label", "Copy", "-command",
            tk_.command([this](const std::vector<std::string>&) { copy_selection(); }, menu_)});
  tk_.call({menu_, "add", "command", "-label", "Paste", "-command",
            tk_.command([this](const std::vector<std::string>&) { paste(); }, menu_)});
  tk_.call({menu_, "add", "separator"});
  tk_.call({menu_, "add", "command", "-label", "Select all", "-command",
            tk_.command([this](const std::vector<std::string>&) { select_all(); }, menu_)});
  tk_.call({menu_, "add", "command", "-label", "Clear screen and scrollback", "-command",
            tk_.command([this](const std::vector<std::string>&) { clear(); }, menu_)});
  tk_.call({"bind", menu_, "<Unmap>",
            tk_.command([this](const std::vector<std::string>&) { tk_.call({"grab", "release", menu_}); }, menu_)});
}

TerminalView::~TerminalView() {
  *alive_ = false;
  try {
    if (!frame_timer_.empty()) timer_->cancel(frame_timer_);
    if (!fit_timer_.empty()) timer_->cancel(fit_timer_);
    tk_.call({"destroy", path});
    tk_.call({"font", "delete", font_, bold_font_});
  } catch (const tk::TclError&) {
    // The window is going already.
  }
}

// --- Output and frames ---------------------------------------------------------

void TerminalView::feed(std::string_view data) { feed(std::string(data)); }

void TerminalView::feed(std::string&& data) {
  if (data.empty()) return;
  pending_.push_back(std::move(data));
  schedule_frame();
}

void TerminalView::notice(const std::string& message) { feed("\r\n\x1b[2m[" + message + "]\x1b[0m\r\n"); }

void TerminalView::schedule_frame() {
  if (!frame_timer_.empty()) return;
  std::weak_ptr<bool> alive = alive_;
  frame_timer_ = timer_->arm(FRAME_MS, [this, alive] {
    if (!alive.lock()) return;
    frame_timer_.clear();
    if (exists()) run_frame();
  });
}

// A parent destroyed first takes the widget with it; the timers then find nothing to draw.
bool TerminalView::exists() { return tk_.call({"winfo", "exists", text}) == "1"; }

void TerminalView::reply(const std::string& answer) {
  if (enabled && o_.on_input) o_.on_input(answer);
}

bool TerminalView::following() {
  const auto view = split_view(tk_.call({text, "yview"}));
  return view.second >= 0.995;
}

bool TerminalView::was_following() {
  if (following()) return true;
  // A shorter widget keeps its top line, so the end leaves the view without
  // the user scrolling away from it: what counts then is where the view
  // stood before the size changed.
  return ended_at_end_ && std::stoi(tk_.call({"winfo", "height", text})) != frame_height_;
}

void TerminalView::run_frame() { draw_frame(std::nullopt); }

void TerminalView::draw_frame(std::optional<bool> follow_now) {
  if (!frame_timer_.empty()) {
    timer_->cancel(frame_timer_);
    frame_timer_.clear();
  }
  if (!pending_.empty()) {
    std::string all = std::move(pending_.front());
    size_t size = 0;
    for (const auto& piece : pending_) size += piece.size();
    all.reserve(size);
    for (size_t i = 1; i < pending_.size(); ++i) all += pending_[i];
    pending_.clear();
    ++parses_;
    emu_->feed(all);
  }
  const bool follow = follow_now.value_or(was_following());
  editable(true);
  apply_scrollback(emu_->take_scrolled());
  if (emu_->reverse_screen() != reversed_) apply_reverse();
  std::set<int> rows;
  for (int y : emu_->take_dirty()) rows.insert(y);
  const VTCursor c = emu_->cursor();
  rows.insert(c.y);
  if (cursor_row_) rows.insert(*cursor_row_);
  if (all_rows_) {
    for (int y = 0; y < rows_; ++y) rows.insert(y);
    all_rows_ = false;
  }
  for (int y : rows) {
    if (y < 0 || y >= rows_) continue;
    draw_row(y, y == c.y && !c.hidden ? c.x + 1 : 0);
  }
  editable(false);
  place_cursor();
  if (follow) see_end();
  ended_at_end_ = follow || following();
  frame_height_ = std::stoi(tk_.call({"winfo", "height", text}));
  ++frames_;
}

void TerminalView::editable(bool on) { tk_.call({text, "configure", "-state", on ? "normal" : "disabled"}); }

void TerminalView::fill_live_rows() {
  if (rows_ > 1) tk_.call({text, "insert", "end", std::string(static_cast<size_t>(rows_ - 1), '\n')});
}

// Rows taken back onto the screen leave the end of the scrollback; new
// rows go in after it in one insert, after the oldest lines beyond the cap
// are gone.
void TerminalView::apply_scrollback(const ScrollbackChange& change) {
  if (const int back = std::min(change.pulled, scrollback_); back > 0) {
    tk_.call({text, "delete", line_index(scrollback_ - back + 1), line_index(scrollback_ + 1)});
    scrollback_ -= back;
  }
  if (change.rows.empty()) return;
  const size_t skip = change.rows.size() > static_cast<size_t>(SCROLLBACK_MAX) ? change.rows.size() - SCROLLBACK_MAX : 0;
  const int adding = static_cast<int>(change.rows.size() - skip);
  if (const int old = std::min(scrollback_, scrollback_ + adding - SCROLLBACK_MAX); old > 0) {
    tk_.call({text, "delete", "1.0", line_index(old + 1)});
    scrollback_ -= old;
  }
  std::vector<Arg> argv{text, "insert", line_index(scrollback_ + 1)};
  argv.reserve(3 + 4 * static_cast<size_t>(adding));
  for (size_t i = skip; i < change.rows.size(); ++i) {
    for (const StyleRun& run : change.rows[i]) {
      argv.emplace_back(run.text);
      argv.emplace_back(tag_for(run.style));
    }
    argv.emplace_back("\n");
    argv.emplace_back("");
  }
  tk_.call(argv);
  scrollback_ += adding;
}

void TerminalView::draw_row(int y, int keep) {
  const int line = scrollback_ + y + 1;
  tk_.call({text, "delete", line_index(line), line_index(line) + " lineend"});
  const auto runs = emu_->row_runs(y, keep);
  if (runs.empty()) return;
  std::vector<Arg> argv{text, "insert", line_index(line)};
  for (const StyleRun& run : runs) {
    argv.emplace_back(run.text);
    argv.emplace_back(tag_for(run.style));
  }
  tk_.call(argv);
}

std::string TerminalView::tag_for(const CellStyle& style) {
  if (style.fg == "default" && style.bg == "default" && style.flags == 0) return "";
  StyleKey key{style.fg, style.bg, style.flags};
  if (auto it = tags_.find(key); it != tags_.end()) return it->second;
  const std::string name = "s" + std::to_string(tags_.size());
  tags_.emplace(key, name);
  std::vector<Arg> argv{text, "tag", "configure", name};
  if (style.flags & UNDERLINE) {
    argv.emplace_back("-underline");
    argv.emplace_back(1);
  }
  if (style.flags & STRIKE) {
    argv.emplace_back("-overstrike");
    argv.emplace_back(1);
  }
  if (style.flags & BOLD) {
    argv.emplace_back("-font");
    argv.emplace_back(bold_font_);
  }
  if (argv.size() > 4) tk_.call(argv);
  configure_tag(name, style);
  raise_tags();
  return name;
}

// A style's colours against the default ones, swapped while the host has
// the screen in reverse video; a background equal to the default is left
// to the widget.
void TerminalView::configure_tag(const std::string& name, const CellStyle& style) {
  const std::string& fg0 = reversed_ ? o_.bg : o_.fg;
  const std::string& bg0 = reversed_ ? o_.fg : o_.bg;
  const auto [fg, bg] = style_colors(style, fg0, bg0);
  tk_.call({text, "tag", "configure", name, "-foreground", fg, "-background", bg != bg0 ? bg : ""});
}

void TerminalView::apply_reverse() {
  reversed_ = !reversed_;
  tk_.call({path, "configure", "-background", reversed_ ? o_.fg : o_.bg});  // under the bottom pad
  tk_.call({text, "configure", "-foreground", reversed_ ? o_.bg : o_.fg, "-background", reversed_ ? o_.fg : o_.bg});
  for (const auto& [key, name] : tags_)
    configure_tag(name, CellStyle{std::get<0>(key), std::get<1>(key), std::get<2>(key)});
}

void TerminalView::raise_tags() {
  tk_.call({text, "tag", "raise", "cursor"});
  tk_.call({text, "tag", "raise", "sel"});
}

std::vector<std::string> TerminalView::style_tags() const {
  std::vector<std::string> out(tags_.size());
  for (const auto& [key, name] : tags_) out[std::stoul(name.substr(1))] = name;
  return out;
}

void TerminalView::place_cursor() {
  tk_.call({text, "tag", "remove", "cursor", "1.0", "end"});
  const VTCursor c = emu_->cursor();
  cursor_row_ = c.y;
  if (c.hidden || !enabled || c.y < 0 || c.y >= rows_) return;
  const bool focused = tk_.call({"focus"}) == text;
  const std::string look = focused ? "focus" : "blur";
  if (look != cursor_look_) {
    cursor_look_ = look;
    tk_.call({text, "tag", "configure", "cursor", "-background", focused ? o_.accent : o_.select_bg, "-foreground",
              focused ? o_.bg : o_.fg});
  }
  const auto& row = emu_->screen().buffer[static_cast<size_t>(c.y)];
  const std::string at = line_index(scrollback_ + c.y + 1, text_column(row, c.x));
  tk_.call({text, "tag", "add", "cursor", at});
  raise_tags();
}

void TerminalView::see_end() { tk_.call({text, "yview", "moveto", 1.0}); }

// --- Keys, copy and paste ---------------------------------------------------------

void TerminalView::on_key(const std::string& keysym, const std::string& ch, unsigned state) {
  const KeyModifiers m = modifiers_from_state(state);
  const bool letter_c = keysym == "c" || keysym == "C";
  const bool letter_v = keysym == "v" || keysym == "V";
  if (m.ctrl && m.shift && letter_c) {
    copy_selection();
    return;
  }
  if ((m.ctrl && m.shift && letter_v) || (keysym == "Insert" && m.shift && !m.ctrl)) {
    paste();
    return;
  }
  if (m.ctrl && !m.shift && !m.alt && letter_c && !selection().empty()) {
    copy_selection();
    return;
  }
  if ((keysym == "Prior" || keysym == "Next") && m.shift && !m.ctrl) {
    tk_.call({text, "yview", "scroll", keysym == "Prior" ? -1 : 1, "pages"});
    return;
  }
  if (!enabled) return;
  const auto bytes = key_to_bytes(keysym, ch, m.ctrl, m.alt, m.shift, emu_->app_cursor());
  if (!bytes || bytes->empty()) return;
  if (o_.on_input) o_.on_input(*bytes);
  see_end();
}

std::string TerminalView::selection() {
  if (tk_.call({text, "tag", "ranges", "sel"}).empty()) return "";
  return tk_.call({text, "get", "sel.first", "sel.last"});
}

bool TerminalView::copy_selection() {
  const std::string chosen = selection();
  if (chosen.empty()) return false;
  if (o_.on_copied) {
    o_.on_copied(chosen);
  } else {
    tk_.call({"clipboard", "clear", "-displayof", text});
    tk_.call({"clipboard", "append", "-displayof", text, "--", chosen});
  }
  tk_.call({text, "tag", "remove", "sel", "1.0", "end"});
  return true;
}

void TerminalView::paste() {
  std::string clip;
  try {
    clip = tk_.call({"clipboard", "get", "-displayof", text});
  } catch (const tk::TclError&) {
    return;  // empty, or not text
  }
  if (clip.empty() || !enabled) return;
  if (o_.on_input) o_.on_input(paste_text(clip, emu_->bracketed_paste()));
  see_end();
}

void TerminalView::select_all() {
  tk_.call({text, "tag", "remove", "sel", "1.0", "end"});
  tk_.call({text, "tag", "add", "sel", "1.0", "end - 1 chars"});
}

void TerminalView::open_menu(int x, int y) {
  focus_term();
  tk_.call({menu_, "entryconfigure", 0, "-state", selection().empty() ? "disabled" : "normal"});
  tk_.call({menu_, "entryconfigure", 1, "-state", enabled ? "normal" : "disabled"});
  tk_.call({"tk_popup", menu_, x, y});
}

void TerminalView::focus_term() { tk_.call({"focus", text}); }

// --- Size ------------------------------------------------------------------------

// The text widget's width and the frame's height fix the terminal's size;
// a change of the bottom pad alone leaves both as the last fit found them.
// The text widget then keeps its top line as it changes height, so a view
// that followed the output goes back to the end, and that height is the
// one the following check compares with from now on.
void TerminalView::on_configure() {
  if (std::pair{std::stoi(tk_.call({"winfo", "width", text})), std::stoi(tk_.call({"winfo", "height", path}))} !=
      fitted_) {
    schedule_fit();
    return;
  }
  if (ended_at_end_) see_end();
  frame_height_ = std::stoi(tk_.call({"winfo", "height", text}));
}

void TerminalView::schedule_fit() {
  if (!fit_timer_.empty()) timer_->cancel(fit_timer_);
  std::weak_ptr<bool> alive = alive_;
  fit_timer_ = timer_->arm(FIT_MS, [this, alive] {
    if (!alive.lock()) return;
    fit_timer_.clear();
    if (exists()) fit();
  });
}

void TerminalView::fit() {
  ++fits_;
  const int cell = std::stoi(tk_.call({"font", "measure", font_, "-displayof", text, "0"}));
  const int line = std::stoi(tk_.call({"font", "metrics", font_, "-displayof", text, "-linespace"}));
  const int margin = 2 * (o_.pad + 0);
  // The height is the frame's: the text widget's own is less the bottom pad.
  fitted_ = {std::stoi(tk_.call({"winfo", "width", text})), std::stoi(tk_.call({"winfo", "height", path}))};
  const int width = fitted_.first - margin;
  const int height = fitted_.second - margin;
  const auto [cols, rows] = fit_size(width, height, cell, line, {cols_, rows_});
  resize_to(cols, rows);
  // The rows fill the text area from its top margin and the pixels left
  // over, less than a line, go below the text widget, in the frame's
  // background: at the end of the output the first row shows whole, as on
  // a terminal, instead of a sliver of the scrollback above it.
  const int spare = height - rows_ * line;
  const int pad = spare > 0 && spare < line ? spare : 0;
  if (pad != bottom_pad_) {
    bottom_pad_ = pad;
    tk_.call({"grid", "configure", text, "-pady", tk::list({0, pad})});
  }
}

void TerminalView::resize_to(int cols, int rows) {
  cols = std::clamp(cols, 2, 500);
  rows = std::clamp(rows, 2, 400);
  if (cols == cols_ && rows == rows_) return;
  const bool follow = was_following();
  draw_frame(follow);
  cols_ = cols;
  rows_ = rows;
  emu_->resize(cols, rows);
  // The live rows go, up to the widget's own last line break (a range to
  // `end` would take the line break before it too), and come back empty.
  editable(true);
  tk_.call({text, "delete", line_index(scrollback_ + 1), "end - 1 chars"});
  fill_live_rows();
  editable(false);
  cursor_row_.reset();
  all_rows_ = true;
  draw_frame(follow);
  if (o_.on_resize) o_.on_resize(cols_, rows_);
}

void TerminalView::reset() {
  pending_.clear();
  emu_ = std::make_unique<VTEmulator>(cols_, rows_, [this](const std::string& t) { reply(t); });
  scrollback_ = 0;
  cursor_row_.reset();
  editable(true);
  tk_.call({text, "delete", "1.0", "end"});
  fill_live_rows();
  editable(false);
  all_rows_ = true;
  schedule_frame();
}

void TerminalView::clear() {
  pending_.emplace_back("\x1b[2J\x1b[H");
  run_frame();
  editable(true);
  if (scrollback_ > 0) tk_.call({text, "delete", "1.0", line_index(scrollback_ + 1)});
  editable(false);
  emu_->clear_scrollback();
  scrollback_ = 0;
  cursor_row_.reset();
  place_cursor();
  see_end();
  if (o_.on_input) o_.on_input("\x0c");
}

}  // namespace pelbo
