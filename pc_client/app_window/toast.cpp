#include "app_window/toast.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app_window/tk_timer.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "platform/window_style.h"
#include "tk/interp.h"
#include "tk/palette.h"
#include "tk/style.h"

namespace pelbo {
namespace {

// Runs a window attribute the platform may refuse; a refusal is skipped.
void try_call(tk::Interp& tk, const std::vector<tk::Arg>& argv) {
  try {
    tk.call(argv);
  } catch (const tk::TclError&) {
  }
}

}  // namespace

const std::vector<ToastKind>& Toast::KINDS() {
  static const std::vector<ToastKind> kinds = {{"info", CYAN, "bolt"},
                                               {"success", GREEN, "check"},
                                               {"error", RED, "error"},
                                               {"reminder", AMBER, "bell"},
                                               {"phone", SOFT_PURPLE, "phone"}};
  return kinds;
}

const ToastKind& Toast::kind_of(const std::string& kind) {
  for (const auto& k : KINDS())
    if (kind == k.kind) return k;
  return KINDS().front();
}

Toast::Toast(WidgetKit& kit, ToastManager& manager)
    : window(kit.style.child(".", "toast")),
      card((kit.tk.call({"toplevel", window, "-background", TOAST_KEY, "-borderwidth", 0, "-highlightthickness", 0}),
            tk::Card(kit.style, window, {SURFACE, TOAST_KEY, 14, BORDER_HI, 1, 1}))),
      kit_(kit),
      manager_(manager) {
  tk::Interp& tk = kit.tk;
  tk.call({"wm", "withdraw", window});
  tk.call({"wm", "overrideredirect", window, 1});
  try_call(tk, {"wm", "attributes", window, "-topmost", 1});
  try_call(tk, {"wm", "attributes", window, "-alpha", 0.0});
  try_call(tk, {"wm", "attributes", window, "-transparentcolor", TOAST_KEY});
  tk.call({"pack", card.path, "-fill", "both", "-expand", 1});
  tk.call({"grid", "columnconfigure", card.path, 1, "-weight", 1});
  const int p34 = kit.px(34);
  badge_ = card.path + ".badge";
  tk.call({"canvas", badge_, "-width", p34, "-height", p34, "-background", SURFACE, "-highlightthickness", 0,
           "-borderwidth", 0});
  tk.call({"grid", badge_, "-row", 0, "-column", 0, "-rowspan", 3, "-sticky", "n", "-padx",
           tk::list({kit.px(14), kit.px(10)}), "-pady", kit.px(14)});
  auto label = [&](const std::string& name, const std::string& font, const char* color, double wrap) {
    const std::string path = card.path + "." + name;
    tk.call({"label", path, "-background", SURFACE, "-foreground", color, "-font", font, "-anchor", "w", "-justify",
             "left", "-borderwidth", 0, "-padx", 0, "-pady", 0, "-wraplength", wrap > 0 ? kit.px(wrap) : 0});
    return path;
  };
  title_ = label("title", kit.fonts.s(13), TEXT, WIDTH - 100);
  tk.call({"grid", title_, "-row", 0, "-column", 1, "-sticky", "w", "-pady", tk::list({kit.px(13), 0})});
  const std::string glyph = kit.glyph("close");
  close_ = label("close", glyph.empty() ? kit.fonts(10) : kit.fonts.icon_tk(10), DIM, 0);
  tk.call({close_, "configure", "-text", glyph.empty() ? std::string("\xE2\x9C\x95") : glyph, "-cursor", "hand2",
           "-anchor", "center", "-width", 2});
  tk.call({"grid", close_, "-row", 0, "-column", 2, "-sticky", "ne", "-padx", tk::list({kit.px(2), kit.px(10)}),
           "-pady", tk::list({kit.px(10), 0})});
  message_ = label("message", kit.fonts(12), SOFT, WIDTH - 76);
  tk.call({"grid", message_, "-row", 1, "-column", 1, "-columnspan", 2, "-sticky", "w", "-padx",
           tk::list({0, kit.px(14)}), "-pady", tk::list({kit.px(1), 0})});
  query_ = label("query", kit.fonts(11, "normal", {}, "italic"), DIM, WIDTH - 76);
  tk.call({"grid", query_, "-row", 2, "-column", 1, "-columnspan", 2, "-sticky", "w", "-padx",
           tk::list({0, kit.px(14)}), "-pady", tk::list({kit.px(2), 0})});
  const std::string spacer = card.path + ".spacer";
  tk.call({"frame", spacer, "-height", kit.px(12), "-background", SURFACE, "-borderwidth", 0});
  // Inside the rounded corners, so that the edge shows all round.
  tk.call({"grid", spacer, "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-padx", kit.px(14)});
  for (const std::string& part : {card.path, badge_, title_, close_, message_, query_, spacer}) _bind_parts(part);
}

Toast::~Toast() { destroy(); }

void Toast::_bind_parts(const std::string& widget) {
  tk::Interp& tk = kit_.tk;
  tk.call({"bind", widget, "<Enter>", tk.command([this](const auto&) { _hover_enter(); }, widget)});
  tk.call({"bind", widget, "<Leave>", tk.command([this](const auto&) { _hover_leave(); }, widget)});
  tk.call({"bind", widget, "<Button-1>", tk.command([this](const auto&) { dismiss(true); }, widget)});
}

void Toast::configure(const std::string& title, const std::string& message, const std::string& query,
                      const std::string& kind) {
  tk::Interp& tk = kit_.tk;
  const ToastKind& k = kind_of(kind);
  shown_kind = k.kind;
  const int p34 = kit_.px(34);
  tk.call({badge_, "delete", "all"});
  tk.call({badge_, "create", "image", p34 / 2, p34 / 2, "-image",
           kit_.style.pill(p34, p34, kit_.px(10), tint(k.accent, 0.16, SURFACE))});
  const std::string icon = kit_.icons.get(k.icon, 17, k.accent);
  if (!icon.empty()) tk.call({badge_, "create", "image", p34 / 2, p34 / 2, "-image", icon});
  tk::CardLook look = card.look;
  look.edge = mix(BORDER_HI, k.accent, 0.35);
  card.set_look(kit_.style, look);
  shown_title = ellipsize(title, 60);
  shown_message = ellipsize(message, 220);
  tk.call({title_, "configure", "-text", shown_title});
  tk.call({message_, "configure", "-text", shown_message});
  if (!query.empty()) {
    shown_query = "\xE2\x80\x9C" + ellipsize(query, 80) + "\xE2\x80\x9D";
    tk.call({query_, "configure", "-text", shown_query});
    tk.call({"grid", query_});
  } else {
    shown_query.clear();
    tk.call({"grid", "remove", query_});
  }
  tk.call({"update", "idletasks"});
  height = std::stoi(tk.call({"winfo", "reqheight", card.path}));
}

void Toast::show(int x, int y, int width, double seconds) {
  duration = seconds;
  move(x, y, width);
  if (!visible) {
    visible = true;
    alpha = 0.0;
    _set_alpha(0.0);
    kit_.tk.call({"wm", "deiconify", window});
    try_call(kit_.tk, {"raise", window});
    if (!no_activate_applied_) {
      no_activate_applied_ = true;
      try {
        platform::no_activate(std::stoull(kit_.tk.call({"winfo", "id", window}), nullptr, 0));
      } catch (...) {
      }
    }
    _fade(0.97, 0.19, {});
  }
  _cut_corners(width);
  _arm_dismiss(duration);
}

void Toast::move(int x, int y, int width) {
  kit_.tk.call({"wm", "geometry", window,
                std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                    std::to_string(y)});
  if (visible) _cut_corners(width);
}

// Where the system has no transparent colour (X11), the window itself is cut
// to the card's rounded outline, so that no key colour shows at the corners.
void Toast::_cut_corners(int width) {
  if (!can_shape_ || shaped_ == std::make_pair(width, height)) return;
  try {
    kit_.tk.call({"update", "idletasks"});  // the frame exists once mapped
    const unsigned long long frame = std::stoull(kit_.tk.call({"wm", "frame", window}), nullptr, 0);
    if (platform::shape_window(frame, rounded_bands(width, height, kit_.px(card.look.radius))))
      shaped_ = {width, height};
    else
      can_shape_ = false;  // Windows, or no Shape extension: not tried again
  } catch (...) {
    // The corners keep the key colour.
  }
}

std::vector<platform::Rect> rounded_bands(int width, int height, int radius) {
  std::vector<platform::Rect> bands;
  if (width <= 0 || height <= 0) return bands;
  const int r = std::clamp(radius, 0, std::min(width, height) / 2);
  auto inset = [&](int y) {
    double dy = 0;
    if (y < r) dy = r - (y + 0.5);
    else if (y >= height - r) dy = (y + 0.5) - (height - r);
    else return 0;
    const double dx = std::sqrt(std::max(0.0, double(r) * r - dy * dy));
    return std::max(0, static_cast<int>(std::ceil(r - dx - 0.5)));
  };
  for (int y = 0; y < height; ++y) {
    const int in = inset(y);
    if (!bands.empty() && bands.back().left == in && bands.back().top + bands.back().height == y)
      ++bands.back().height;
    else
      bands.push_back({in, y, width - 2 * in, 1});
  }
  return bands;
}

void Toast::dismiss(bool animate) {
  if (!visible) return;
  visible = false;
  _cancel(dismiss_job_);
  if (animate)
    _fade(0.0, 0.2, [this] { _hide(); });
  else
    _hide();
}

void Toast::_hide() {
  _cancel(fade_job_);
  alpha = 0.0;
  _set_alpha(0.0);
  try_call(kit_.tk, {"wm", "withdraw", window});
  manager_.released(this);
}

void Toast::_fade(double target, double step, std::function<void()> then) {
  _cancel(fade_job_);
  if (std::abs(alpha - target) <= step)
    alpha = target;
  else
    alpha += alpha < target ? step : -step;
  if (!_set_alpha(alpha)) return;
  if (alpha == target) {
    if (then) then();
    return;
  }
  fade_job_ = manager_.timer().arm(16, [this, target, step, then = std::move(then)]() mutable {
    fade_job_.clear();
    _fade(target, step, std::move(then));
  });
}

bool Toast::_set_alpha(double a) {
  try {
    kit_.tk.call({"wm", "attributes", window, "-alpha", a});
    return true;
  } catch (const tk::TclError&) {
    return false;
  }
}

void Toast::_hover_enter() {
  if (visible) _cancel(dismiss_job_);
}

void Toast::_hover_leave() {
  _cancel(leave_job_);
  leave_job_ = manager_.timer().arm(80, [this] {
    leave_job_.clear();
    if (!visible) return;
    tk::Interp& tk = kit_.tk;
    std::string under;
    try {
      const std::string xy = tk.call({"winfo", "pointerxy", window});
      const auto blank = xy.find(' ');
      under = tk.call({"winfo", "containing", xy.substr(0, blank), xy.substr(blank + 1)});
    } catch (const tk::TclError&) {
    }
    if (under.empty() || tk.call({"winfo", "toplevel", under}) != window) _arm_dismiss(2.0);
  });
}

void Toast::_arm_dismiss(double seconds) {
  _cancel(dismiss_job_);
  dismiss_job_ = manager_.timer().arm(static_cast<long long>(seconds * 1000), [this] {
    dismiss_job_.clear();
    dismiss(true);
  });
}

void Toast::_cancel(std::string& job) {
  if (job.empty()) return;
  manager_.timer().cancel(job);
  job.clear();
}

void Toast::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  _cancel(dismiss_job_);
  _cancel(fade_job_);
  _cancel(leave_job_);
  try_call(kit_.tk, {"destroy", window});
}

ToastManager::ToastManager(WidgetKit& kit, std::string main_window, const std::atomic<bool>& closing,
                           platform::ScreenSource* screen, UiTimer* timer)
    : kit_(kit), main_(std::move(main_window)), closing_(closing), screen_(screen), timer_(timer) {
  if (!timer_) {
    own_timer_ = std::make_unique<TkTimer>(kit.tk);
    timer_ = own_timer_.get();
  }
}

ToastManager::~ToastManager() { close_all(); }

void ToastManager::show(const std::string& title, const std::string& message, const std::string& query,
                        const std::string& kind, double duration) {
  if (closing_.load() || (title.empty() && message.empty())) return;
  while (shown.size() >= MAX_VISIBLE) {
    leaving_.push_back(std::move(shown.front()));
    shown.pop_front();
    leaving_.back()->dismiss(false);  // a fading one finishes its fade first
  }
  std::unique_ptr<Toast> toast;
  if (!free.empty()) {
    toast = std::move(free.back());
    free.pop_back();
  } else {
    toast = std::make_unique<Toast>(kit_, *this);
  }
  Toast* t = toast.get();
  t->configure(title, message, query, kind);
  shown.push_back(std::move(toast));
  restack(t, duration);
}

void ToastManager::released(Toast* toast) {
  auto take = [&](auto& list) -> bool {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == toast) {
        free.push_back(std::move(*it));
        list.erase(it);
        return true;
      }
    return false;
  };
  if (take(shown))
    restack();
  else
    take(leaving_);
}

std::optional<platform::Rect> nearest_work_area(const std::vector<platform::MonitorArea>& areas, int cx, int cy) {
  std::optional<platform::Rect> best;
  long long best_d = LLONG_MAX;
  for (const auto& a : areas) {
    const platform::Rect& r = a.work;
    const long long dx = cx < r.left ? r.left - cx : (cx >= r.left + r.width ? cx - (r.left + r.width - 1) : 0);
    const long long dy = cy < r.top ? r.top - cy : (cy >= r.top + r.height ? cy - (r.top + r.height - 1) : 0);
    const long long d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = r;
    }
  }
  return best;
}

platform::Rect ToastManager::work_area() {
  tk::Interp& tk = kit_.tk;
  try {
    platform::ScreenSource& screen = screen_ ? *screen_ : platform::system_screen();
    const int cx = std::stoi(tk.call({"winfo", "rootx", main_})) + std::stoi(tk.call({"winfo", "width", main_})) / 2;
    const int cy = std::stoi(tk.call({"winfo", "rooty", main_})) + std::stoi(tk.call({"winfo", "height", main_})) / 2;
    if (auto area = nearest_work_area(screen.work_areas(), cx, cy); area && area->width > 0 && area->height > 0)
      return *area;
  } catch (...) {
  }
  return {0, 0, std::stoi(tk.call({"winfo", "screenwidth", main_})),
          std::stoi(tk.call({"winfo", "screenheight", main_})) - 48};
}

void ToastManager::restack(Toast* duration_for, double duration) {
  if (shown.empty()) return;
  const platform::Rect area = work_area();
  const int width = kit_.px(Toast::WIDTH), margin = kit_.px(16), gap = kit_.px(10);
  const int x = area.left + area.width - width - margin;
  int y = area.top + area.height - margin;
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    Toast* t = it->get();
    y -= t->height;
    if (t == duration_for)
      t->show(x, y, width, duration);
    else if (t->visible)
      t->move(x, y, width);
    y -= gap;
  }
}

void ToastManager::close_all() {
  for (auto& t : shown) t->destroy();
  for (auto& t : free) t->destroy();
  for (auto& t : leaving_) t->destroy();
  shown.clear();
  free.clear();
  leaving_.clear();
}

}  // namespace pelbo
