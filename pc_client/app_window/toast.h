// The window's pop-up notes: borderless cards at the bottom right of the work
// area of the monitor that shows the window, stacked upward, at most four,
// fading in and out, held while the pointer rests on them, never taking the
// keyboard focus. Their windows are pooled and reused until quit.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/ui_pump.h"
#include "platform/screen.h"
#include "tk/card.h"

namespace pelbo {

class WidgetKit;
class ToastManager;

struct ToastKind {
  const char* kind;
  const char* accent;
  const char* icon;
};

class Toast {
 public:
  static constexpr double WIDTH = 344;
  static const std::vector<ToastKind>& KINDS();
  // The accent and icon of a kind; info for any other.
  static const ToastKind& kind_of(const std::string& kind);

  Toast(WidgetKit& kit, ToastManager& manager);
  ~Toast();
  Toast(const Toast&) = delete;
  Toast& operator=(const Toast&) = delete;

  void configure(const std::string& title, const std::string& message, const std::string& query,
                 const std::string& kind);
  void show(int x, int y, int width, double duration);
  void move(int x, int y, int width);
  void dismiss(bool animate = true);
  void destroy();

  std::string window;
  tk::Card card;
  bool visible = false;
  int height = 0;
  double alpha = 0.0;
  double duration = 4.5;
  // What is shown (for tests): the texts after clipping.
  std::string shown_title, shown_message, shown_query, shown_kind;

 private:
  void _fade(double target, double step, std::function<void()> then);
  void _hide();
  void _hover_enter();
  void _hover_leave();
  void _arm_dismiss(double seconds);
  void _cancel(std::string& job);
  bool _set_alpha(double a);
  void _bind_parts(const std::string& widget);
  void _cut_corners(int width);

  WidgetKit& kit_;
  ToastManager& manager_;
  std::string badge_, title_, close_, message_, query_;
  std::string dismiss_job_, fade_job_, leave_job_;
  bool no_activate_applied_ = false;
  std::pair<int, int> shaped_{0, 0};  // the size the corners were cut for
  bool can_shape_ = true;
  bool destroyed_ = false;
  std::vector<std::string> commands_;
};

class ToastManager {
 public:
  static constexpr std::size_t MAX_VISIBLE = 4;

  // `main_window` is the window the toasts sit beside; `closing` stops them.
  // The fades, hover checks and dismissals run on `timer` (none: the
  // toolkit's timers).
  ToastManager(WidgetKit& kit, std::string main_window, const std::atomic<bool>& closing,
               platform::ScreenSource* screen = nullptr, UiTimer* timer = nullptr);
  ~ToastManager();

  void show(const std::string& title, const std::string& message, const std::string& query = {},
            const std::string& kind = "info", double duration = 4.5);
  void released(Toast* toast);
  void restack(Toast* duration_for = nullptr, double duration = 4.5);
  void close_all();
  // The work area the stack uses.
  platform::Rect work_area();
  UiTimer& timer() { return *timer_; }

  std::vector<std::unique_ptr<Toast>> free;
  std::deque<std::unique_ptr<Toast>> shown;

 private:
  WidgetKit& kit_;
  std::string main_;
  const std::atomic<bool>& closing_;
  platform::ScreenSource* screen_;
  std::unique_ptr<UiTimer> own_timer_;
  UiTimer* timer_;
  // Oldest toasts pushed out of the stack while still fading.
  std::vector<std::unique_ptr<Toast>> leaving_;
};

// A rounded rectangle of width x height pixels as bands of rows, top to
// bottom: the pixels whose centres lie inside corners of `radius` pixels,
// one rectangle per run of rows with the same inset.
std::vector<platform::Rect> rounded_bands(int width, int height, int radius);

// The monitor work area nearest to a window's centre; none when there are
// no monitors.
std::optional<platform::Rect> nearest_work_area(const std::vector<platform::MonitorArea>& areas, int cx, int cy);

}  // namespace pelbo
