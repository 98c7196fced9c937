#include "app_window/pages/chat_view.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

#include "app_window/app.h"
#include "app_window/pages/canvas_scroll.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/clock.h"
#include "base/text.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {

using tk::list;

namespace {

const char* const USER_TEXT = "#FFFFFF";
const char* const WELCOME_TITLE = "Hi, I'm Pelbo.";
const char* const WELCOME_TEXT =
    "Ask about this PC or tell it what to do. Simple commands take the fast path and answer in milliseconds.";
constexpr long long THINKING_MS = 350;
constexpr long long RESIZE_MS = 40;

// The nine-slice keys in the order the items are made.
const char* const SHAPE_KEYS[] = {"a", "b", "tl", "tr", "bl", "br", "top", "bottom", "left", "right"};

std::string make_canvas(tk::Interp& tk, tk::StyleKit& style, const std::string& parent) {
  std::string path = style.child(parent, "chat");
  tk.call({"canvas", path, "-background", SURFACE, "-borderwidth", 0, "-highlightthickness", 0, "-yscrollincrement", 1,
           "-takefocus", 0});
  return path;
}

// A canvas box "x0 y0 x1 y1"; none for an empty answer.
std::optional<ChatBox> parse_box(const std::string& text) {
  std::istringstream in(text);
  ChatBox b;
  if (in >> b.x0 >> b.y0 >> b.x1 >> b.y1) return b;
  return std::nullopt;
}

}  // namespace

std::array<RgbaImage, 4> bubble_corners(int r, const std::string& fill, const std::string& border) {
  r = std::max(1, r);
  const int d = 2 * r;
  tk::Drawing drawing(d, d, 4);
  if (!border.empty()) {
    drawing.circle(r, r, r, tk::parse_color(border));
    drawing.circle(r, r, r - 1, tk::parse_color(fill));
  } else {
    drawing.circle(r, r, r, tk::parse_color(fill));
  }
  const RgbaImage whole = drawing.reduce(true);
  std::array<RgbaImage, 4> parts;
  const int origins[4][2] = {{0, 0}, {r, 0}, {0, r}, {r, r}};
  for (int q = 0; q < 4; ++q) {
    parts[q] = RgbaImage(r, r);
    for (int y = 0; y < r; ++y)
      std::copy_n(whole.at(origins[q][0], origins[q][1] + y), 4 * r, parts[q].row(y));
  }
  return parts;
}

struct ChatView::State {
  State(PelboDesktopApp& a, tk::Interp& t, const Clock& c, UiTimer& u, std::string cv, std::string b)
      : app(a), tk(t), clock(c), timer(u), canvas(cv), scroll(t, cv, std::move(b)), resize_job(u) {}
  PelboDesktopApp& app;
  tk::Interp& tk;
  const Clock& clock;
  UiTimer& timer;
  std::string canvas;
  CanvasScroll scroll;
  ChatMetrics m;
  std::string font, meta_font;
  std::deque<ChatMessagePtr> messages;
  long long counter = 0;
  int wrap = 460;
  int width = 0;  // at the last resize; 0 before the first
  double total = 0;
  OneShot resize_job;
  std::map<std::pair<std::string, std::string>, std::array<std::string, 4>> corners;
  std::string welcome_avatar, welcome_title, welcome_text;
  bool welcome = true;
  bool alive = true;

  std::string call(const std::vector<tk::Arg>& argv) { return tk.call(argv); }

  const std::array<std::string, 4>& corner_photos(const std::string& fill, const std::string& border) {
    auto key = std::make_pair(fill, border);
    auto it = corners.find(key);
    if (it != corners.end()) return it->second;
    std::array<std::string, 4> photos;
    auto parts = bubble_corners(m.r, fill, border);
    for (int q = 0; q < 4; ++q) photos[q] = tk::make_photo(tk, parts[q]);
    return corners.emplace(key, photos).first->second;
  }

  void style_bubble(ChatMessage& msg, const std::string& fill, const std::string& border) {
    const auto& photos = corner_photos(fill, border);
    call({canvas, "itemconfigure", msg.shape["a"], "-fill", fill});
    call({canvas, "itemconfigure", msg.shape["b"], "-fill", fill});
    const char* corner_keys[] = {"tl", "tr", "bl", "br"};
    for (int q = 0; q < 4; ++q) call({canvas, "itemconfigure", msg.shape[corner_keys[q]], "-image", photos[q]});
    for (const char* edge : {"top", "bottom", "left", "right"})
      call({canvas, "itemconfigure", msg.shape[edge], "-fill", border.empty() ? fill : border, "-state",
            border.empty() ? "hidden" : "normal"});
  }

  void place_bubble(ChatMessage& msg, const ChatBox& b) {
    const double r = m.r;
    auto rect = [&](const char* key, double x0, double y0, double x1, double y1) {
      call({canvas, "coords", msg.shape[key], x0, y0, x1, y1});
    };
    auto at = [&](const char* key, double x, double y) { call({canvas, "coords", msg.shape[key], x, y}); };
    rect("a", b.x0 + r, b.y0, b.x1 - r, b.y1);
    rect("b", b.x0, b.y0 + r, b.x1, b.y1 - r);
    at("tl", b.x0, b.y0);
    at("tr", b.x1, b.y0);
    at("bl", b.x0, b.y1);
    at("br", b.x1, b.y1);
    rect("top", b.x0 + r, b.y0, b.x1 - r, b.y0 + 1);
    rect("bottom", b.x0 + r, b.y1 - 1, b.x1 - r, b.y1);
    rect("left", b.x0, b.y0 + r, b.x0 + 1, b.y1 - r);
    rect("right", b.x1 - 1, b.y0 + r, b.x1, b.y1 - r);
  }

  ChatBox box_of(const std::string& item) {
    auto b = parse_box(call({canvas, "bbox", item}));
    return b ? *b : ChatBox{};
  }

  int layout_width() {
    return width > 0 ? width : std::stoi(call({"winfo", "width", canvas}));
  }

  // Places one message with its top at y; gives where it ends.
  double place(ChatMessage& msg, double y) {
    const int w = layout_width();
    double end = y;
    if (msg.who == USER_ROLE) {
      const UserPlacement a = user_text_anchor(m, w, y);
      call({canvas, "coords", msg.text_id, a.anchor_x, a.anchor_y});
      const ChatBox bubble = user_bubble(m, w, y, box_of(msg.text_id));
      place_bubble(msg, bubble);
      end = bubble.y1;
    } else {
      const AssistantPlacement a = assistant_anchors(m, y);
      call({canvas, "coords", msg.avatar, a.avatar_x, a.avatar_y});
      call({canvas, "coords", msg.text_id, a.text_x, a.text_y});
      const AssistantFrame f = assistant_frame(m, y, box_of(msg.text_id));
      place_bubble(msg, f.bubble);
      call({canvas, "coords", msg.meta_id, f.meta_x, f.meta_y});
      end = assistant_end(f, !msg.meta.empty(), msg.meta.empty() ? ChatBox{} : box_of(msg.meta_id));
    }
    msg.top = y;
    msg.bottom = end;
    return end;
  }

  void layout_from(std::size_t i) {
    double y = i == 0 || i > messages.size() ? m.gap : messages[i - 1]->bottom + m.gap;
    if (i > messages.size()) i = messages.size();
    for (std::size_t k = i; k < messages.size(); ++k) y = place(*messages[k], y) + m.gap;
    total = messages.empty() ? 0 : std::floor(y);
    update_region();
  }

  std::size_t index_of(const ChatMessage& msg) const {
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (messages[i].get() == &msg) return i;
    return messages.size();
  }

  void update_region() { scroll.update(messages.empty() ? 0 : static_cast<int>(total)); }

  bool bottom() { return pelbo::at_bottom(scroll.shown(), scroll.last_fraction()); }

  void to_bottom() { call({canvas, "yview", "moveto", 1.0}); }

  void stop_animation(ChatMessage& msg) {
    if (!msg.job.empty()) timer.cancel(msg.job);
    msg.job.clear();
  }

  void drop(ChatMessage& msg) {
    stop_animation(msg);
    msg.held = false;
    call({canvas, "delete", msg.tag});
  }

  void animate(const std::weak_ptr<State>& self, const ChatMessagePtr& msg) {
    msg->job.clear();
    if (!alive || !msg->pending || !msg->held) return;
    const int s = msg->step++;
    call({canvas, "itemconfigure", msg->text_id, "-text", thinking_text(s, clock.monotonic() - msg->t0)});
    layout_from(index_of(*msg));
    msg->job = timer.arm(THINKING_MS, [self, msg] {
      if (auto st = self.lock()) st->animate(self, msg);
    });
  }

  // The welcome block in its place; in a view too short to show it there
  // (the quick tools open in a small window), centred in the view, and
  // without the avatar when the view is shorter than the whole block.
  void place_welcome() {
    const int w = std::stoi(call({"winfo", "width", canvas}));
    const int h = std::stoi(call({"winfo", "height", canvas}));
    const double x = w / 2.0;
    const double y = std::max<double>(app.px(120), 0.36 * h);
    call({canvas, "coords", welcome_avatar, x, y});
    call({canvas, "coords", welcome_title, x, y + app.px(48)});
    call({canvas, "coords", welcome_text, x, y + app.px(80)});
    if (!welcome) return;
    call({canvas, "itemconfigure", welcome_avatar, "-state", "normal"});
    // The top and bottom of the items' box.
    auto span = [&](std::vector<tk::Arg> bbox) {
      const std::vector<std::string> box = split_ws(call(bbox));
      return box.size() == 4 ? std::pair{std::stoi(box[1]), std::stoi(box[3])} : std::pair{0, 0};
    };
    auto [top, bottom] = span({canvas, "bbox", welcome_avatar, welcome_title, welcome_text});
    if (h <= 1 || bottom <= h) return;
    if (bottom - top > h) {
      call({canvas, "itemconfigure", welcome_avatar, "-state", "hidden"});
      std::tie(top, bottom) = span({canvas, "bbox", welcome_title, welcome_text});
    }
    call({canvas, "move", "welcome", 0, (h - (bottom - top)) / 2 - top});
  }

  void show_welcome(bool on) {
    welcome = on;
    call({canvas, "itemconfigure", "welcome", "-state", on ? "normal" : "hidden"});
    place_welcome();
  }

  void resize() {
    if (!alive) return;
    const int w = std::stoi(call({"winfo", "width", canvas}));
    const int new_wrap = chat_wrap(m, w);
    if (w != width || new_wrap != wrap) {
      const bool was_bottom = bottom();
      width = w;
      wrap = new_wrap;
      for (const auto& msg : messages) call({canvas, "itemconfigure", msg->text_id, "-width", wrap});
      layout_from(0);
      if (was_bottom) to_bottom();
    }
    place_welcome();
    update_region();
  }
};

ChatView::ChatView(PelboDesktopApp& app, const std::string& parent, PageEnv env)
    : canvas(make_canvas(app.tk, app.kit->style, parent)),
      scrollbar(app.kit->style, parent, {canvas, "yview"}, SURFACE, app.scale) {
  tk::Interp& tk = app.tk;
  state_ = std::make_shared<State>(app, tk, env.clock, env.timer, canvas, scrollbar.path);
  State& st = *state_;
  st.m = ChatMetrics::scaled([&app](double v) { return app.px(v); });
  st.wrap = app.px(460);
  st.font = app.kit->fonts(13);
  st.meta_font = app.kit->fonts(11);
  tk.call({canvas, "configure", "-yscrollcommand", scrollbar.set_command()});

  st.welcome_avatar = tk.call(
      {canvas, "create", "image", 0, 0, "-anchor", "center", "-image", app.avatar_large_photo, "-tags", "welcome"});
  st.welcome_title = tk.call({canvas, "create", "text", 0, 0, "-anchor", "center", "-text", WELCOME_TITLE, "-font",
                              app.kit->fonts.s(18), "-fill", TEXT, "-tags", "welcome"});
  st.welcome_text = tk.call({canvas, "create", "text", 0, 0, "-anchor", "n", "-text", WELCOME_TEXT, "-font",
                             app.kit->fonts(12), "-fill", MUTED, "-width", app.px(420), "-justify", "center", "-tags",
                             "welcome"});

  std::weak_ptr<State> weak = state_;
  tk.call({"bind", canvas, "<Configure>", tk.command([weak](const std::vector<std::string>&) {
             auto s = weak.lock();
             if (!s || !s->alive) return;
             s->resize_job.start_if_idle(RESIZE_MS, [weak] {
               if (auto s2 = weak.lock()) s2->resize();
             });
           }, canvas)});
  register_scroll_target(tk, canvas, [weak](int pixels) {
    if (auto s = weak.lock(); s && s->alive) s->scroll.scroll(pixels);
  });
}

ChatView::~ChatView() {
  State& st = *state_;
  st.alive = false;
  for (const auto& msg : st.messages) st.stop_animation(*msg);
  st.resize_job.cancel();
}

ChatMessagePtr ChatView::add(const std::string& who, const std::string& text, bool pending) {
  State& st = *state_;
  tk::Interp& tk = st.tk;
  const bool was_bottom = st.bottom();
  auto msg = std::make_shared<ChatMessage>();
  msg->who = who;
  msg->text = text;
  msg->pending = pending;
  msg->tag = "m" + std::to_string(++st.counter);
  msg->t0 = st.clock.monotonic();
  const bool user = who == USER_ROLE;
  for (const char* key : SHAPE_KEYS) {
    const std::string k = key;
    if (k == "a" || k == "b" || k == "top" || k == "bottom" || k == "left" || k == "right")
      msg->shape[k] = tk.call({canvas, "create", "rectangle", 0, 0, 0, 0, "-outline", "", "-width", 0, "-tags", msg->tag});
    else
      msg->shape[k] = tk.call({canvas, "create", "image", 0, 0, "-anchor",
                               k == "tl" ? "nw" : k == "tr" ? "ne" : k == "bl" ? "sw" : "se", "-tags", msg->tag});
  }
  if (user) {
    st.style_bubble(*msg, PURPLE, "");
    msg->text_id = tk.call({canvas, "create", "text", 0, 0, "-anchor", "ne", "-justify", "left", "-font", st.font,
                            "-fill", USER_TEXT, "-width", st.wrap, "-text", text, "-tags", msg->tag});
  } else {
    st.style_bubble(*msg, CARD, BORDER);
    msg->avatar = tk.call(
        {canvas, "create", "image", 0, 0, "-anchor", "nw", "-image", st.app.avatar_photo, "-tags", msg->tag});
    msg->text_id = tk.call({canvas, "create", "text", 0, 0, "-anchor", "nw", "-justify", "left", "-font", st.font,
                            "-fill", pending ? MUTED : TEXT, "-width", st.wrap, "-text", text, "-tags", msg->tag});
    msg->meta_id = tk.call({canvas, "create", "text", 0, 0, "-anchor", "nw", "-font", st.meta_font, "-fill", DIM,
                            "-text", "", "-tags", msg->tag});
  }
  // A right-click anywhere on the message copies its text as it is now.
  std::weak_ptr<ChatMessage> weak_msg = msg;
  std::weak_ptr<State> weak = state_;
  tk.call({canvas, "bind", msg->tag, "<Button-3>", tk.command([weak, weak_msg](const std::vector<std::string>&) {
             auto s = weak.lock();
             auto m = weak_msg.lock();
             if (s && s->alive && m && m->held) s->app.copy_text(m->text);
           }, canvas)});

  st.messages.push_back(msg);
  st.show_welcome(false);
  bool trimmed = false;
  while (st.messages.size() > static_cast<std::size_t>(MAX_CHAT_ROWS)) {
    st.drop(*st.messages.front());
    st.messages.pop_front();
    trimmed = true;
  }
  st.layout_from(trimmed ? 0 : st.messages.size() - 1);
  if (was_bottom || user) st.to_bottom();
  if (pending) st.animate(weak, msg);
  return msg;
}

void ChatView::update_message(const ChatMessagePtr& m, const std::string& text, const std::string& meta, bool error) {
  State& st = *state_;
  if (!m || !m->held) return;
  const bool was_bottom = st.bottom();
  st.stop_animation(*m);
  m->text = text;
  m->error = error;
  m->pending = false;
  st.call({canvas, "itemconfigure", m->text_id, "-text", text, "-fill", error ? SOFT_RED : TEXT});
  if (!m->meta_id.empty()) {
    m->meta = meta;
    st.call({canvas, "itemconfigure", m->meta_id, "-text", meta});
  }
  if (m->who != USER_ROLE) st.style_bubble(*m, CARD, error ? tint(RED, 0.45, SURFACE) : BORDER);
  st.layout_from(st.index_of(*m));
  if (was_bottom) st.to_bottom();
}

void ChatView::clear() {
  State& st = *state_;
  for (const auto& msg : st.messages) st.drop(*msg);
  st.messages.clear();
  st.show_welcome(true);
  st.layout_from(0);
  st.call({canvas, "yview", "moveto", 0});
}

bool ChatView::at_bottom() const { return state_->bottom(); }

void ChatView::scroll_pixels(int pixels) { state_->scroll.scroll(pixels); }

const std::deque<ChatMessagePtr>& ChatView::messages() const { return state_->messages; }
bool ChatView::scrollbar_shown() const { return state_->scroll.shown(); }
int ChatView::wrap() const { return state_->wrap; }
double ChatView::total_height() const { return state_->total; }
bool ChatView::welcome_shown() const { return state_->welcome; }

void ChatView::resize_now() {
  state_->resize_job.cancel();
  state_->resize();
}

}  // namespace pelbo
