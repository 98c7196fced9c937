#include "ui/hud_toast.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "base/thread.h"
#include "base/utf8.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

constexpr const char* BACKGROUND = "#0B0F19";
constexpr const char* ACCENT = "#38BDF8";
constexpr const char* QUERY_COLOUR = "#94A3B8";
constexpr const char* CLOSE_COLOUR = "#64748B";
constexpr const char* TEXT_COLOUR = "#F8FAFC";
constexpr const char* FONT = "Segoe UI";

std::string clip(const std::string& s, size_t limit, size_t keep) {
  if (utf8::length(s) <= limit) return s;
  return utf8::substr(s, 0, keep) + "...";
}

ToastView read_view(tk::Interp& tk, bool has_query) {
  ToastView v;
  v.window_id = std::stoul(tk.call({"winfo", "id", "."}), nullptr, 16);
  v.x = std::stoi(tk.call({"winfo", "rootx", "."}));
  v.y = std::stoi(tk.call({"winfo", "rooty", "."}));
  v.width = std::stoi(tk.call({"winfo", "width", "."}));
  v.height = std::stoi(tk.call({"winfo", "height", "."}));
  if (has_query) v.query_text = tk.call({".f.head.query", "cget", "-text"});
  v.message_text = tk.call({".f.msg", "cget", "-text"});
  return v;
}

// Builds the toast's widgets in the fresh interpreter; gives whether a query
// label was made.
bool build(tk::Interp& tk, const ToastLayout& layout, double duration_sec) {
  auto close = tk.command([&tk](const std::vector<std::string>&) { tk.call({"destroy", "."}); });
  tk.call({"wm", "overrideredirect", ".", 1});
  tk.call({"wm", "attributes", ".", "-topmost", 1});
  try {
    tk.call({"wm", "attributes", ".", "-alpha", 0.94});
  } catch (const tk::TclError&) {
    // No transparency on this system: the toast is simply opaque.
  }
  tk.call({".", "configure", "-background", BACKGROUND});
  tk.call({"frame", ".f", "-background", BACKGROUND, "-borderwidth", 0, "-highlightthickness", 1,
           "-highlightbackground", ACCENT, "-highlightcolor", ACCENT});
  tk.call({"pack", ".f", "-fill", "both", "-expand", 1, "-padx", 2, "-pady", 2});
  tk.call({"frame", ".f.head", "-background", BACKGROUND, "-borderwidth", 0});
  tk.call({"pack", ".f.head", "-side", "top", "-fill", "x", "-padx", 12, "-pady", tk::list({8, 2})});
  tk.call({"label", ".f.head.mark", "-text", "\u26A1 PELBO", "-font", tk::list({FONT, 10, "bold"}), "-foreground",
           ACCENT, "-background", BACKGROUND, "-padx", 0, "-pady", 0});
  tk.call({"pack", ".f.head.mark", "-side", "left"});
  tk.call({"label", ".f.head.close", "-text", "\u2715", "-font", tk::list({FONT, 9}), "-foreground", CLOSE_COLOUR,
           "-background", BACKGROUND, "-cursor", "hand2", "-padx", 0, "-pady", 0});
  tk.call({"pack", ".f.head.close", "-side", "right"});
  bool has_query = !layout.query_text.empty();
  if (has_query) {
    tk.call({"label", ".f.head.query", "-text", layout.query_text, "-font", tk::list({FONT, 9, "italic"}),
             "-foreground", QUERY_COLOUR, "-background", BACKGROUND, "-padx", 0, "-pady", 0});
    tk.call({"pack", ".f.head.query", "-side", "left", "-padx", tk::list({8, 0})});
  }
  tk.call({"label", ".f.msg", "-text", layout.message_text, "-font", tk::list({FONT, 10}), "-foreground",
           TEXT_COLOUR, "-background", BACKGROUND, "-wraplength", 390, "-justify", "left", "-anchor", "nw",
           "-padx", 0, "-pady", 0});
  tk.call({"pack", ".f.msg", "-side", "top", "-fill", "both", "-expand", 1, "-padx", 12, "-pady", tk::list({2, 8})});
  // Every widget's bind tags include the toplevel, so one binding on "."
  // catches a click on any part of the toast.
  tk.call({"bind", ".", "<Button-1>", close});
  tk.call({"wm", "geometry", ".",
           std::to_string(layout.width) + "x" + std::to_string(layout.height) + "+" + std::to_string(layout.x) +
               "+" + std::to_string(layout.y)});
  auto ms = static_cast<long long>(std::floor(std::max(0.0, duration_sec) * 1000.0));
  tk.after(ms, [&tk] { tk.call({"destroy", "."}); });
  return has_query;
}

void run_toast(const std::shared_ptr<HudToast>& state, const std::string& message, const std::string& query,
               double duration_sec) {
  std::string error;
  try {
    std::unique_ptr<tk::Interp> tk;
    bool has_query = false;
    {
      auto lock = tk::creation_lock();
      tk = tk::Interp::create();
      int sw = std::stoi(tk->call({"winfo", "screenwidth", "."}));
      int sh = std::stoi(tk->call({"winfo", "screenheight", "."}));
      has_query = build(*tk, toast_layout(message, query, sw, sh), duration_sec);
      tk->call({"update"});
    }
    state->set_shown(read_view(*tk, has_query));
    tk->run_until_closed();
    tk.reset();
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "The toast could not be shown.";
  } catch (...) {
    error = "The toast could not be shown.";
  }
  try {
    tk::finish_thread();
  } catch (...) {
  }
  state->set_closed(std::move(error));
}

}  // namespace

ToastLayout toast_layout(const std::string& message, const std::string& query, int screen_width, int screen_height) {
  ToastLayout l;
  l.x = std::max(10, screen_width - TOAST_WIDTH - 24);
  l.y = std::max(10, screen_height - TOAST_HEIGHT - 50);
  if (!query.empty()) l.query_text = "\"" + clip(query, 30, 28) + "\"";
  l.message_text = clip(message, 150, 147);
  return l;
}

bool HudToast::wait_shown(double timeout_sec) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return view_ || closed_; });
  return view_.has_value();
}

bool HudToast::wait_closed(double timeout_sec) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeout_sec), [&] { return closed_; });
}

std::optional<ToastView> HudToast::view() const {
  std::lock_guard lock(mutex_);
  return view_;
}

std::string HudToast::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void HudToast::set_shown(ToastView view) {
  {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
  }
  changed_.notify_all();
}

void HudToast::set_closed(std::string error) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    error_ = std::move(error);
  }
  changed_.notify_all();
}

std::shared_ptr<HudToast> show_desktop_toast(const std::string& /*title*/, const std::string& message,
                                             const std::string& query, double duration_sec) {
  if (message.empty()) return nullptr;
  try {
    auto state = std::make_shared<HudToast>();
    spawn_thread("pelbo-toast", [state, message, query, duration_sec] { run_toast(state, message, query, duration_sec); })
        .detach();
    return state;
  } catch (...) {
    return nullptr;  // no thread to be had: the notice is dropped
  }
}

}  // namespace pelbo
