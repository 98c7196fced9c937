// The HUD toast: a small borderless notice at the bottom right of the
// primary screen, shown when no window of ours runs (console mode). Each
// toast has its own Tk interpreter on a thread of its own and closes on a
// click or when its time is up. Failures (no display, no Tk) end that toast
// silently.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelbo {

constexpr double TOAST_DURATION_SEC = 4.5;
constexpr int TOAST_WIDTH = 420;
constexpr int TOAST_HEIGHT = 120;

// Where the toast goes on a screen of the given size, and the texts it shows
// (clipped; the query in double quotes, empty when there is none).
struct ToastLayout {
  int x = 0;
  int y = 0;
  int width = TOAST_WIDTH;
  int height = TOAST_HEIGHT;
  std::string query_text;
  std::string message_text;
};
ToastLayout toast_layout(const std::string& message, const std::string& query, int screen_width, int screen_height);

// What a toast shows, read back from Tk once its window is up.
struct ToastView {
  unsigned long window_id = 0;  // the toplevel's native window (X11 window id)
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string query_text;  // empty when no query is shown
  std::string message_text;
};

// One toast's life, shared between its thread and whoever showed it.
class HudToast {
 public:
  // Waits until the window is up (true) or the toast ended without showing
  // (false) or the seconds passed (false).
  bool wait_shown(double timeout_sec);
  // Waits until the toast's thread is done with Tk.
  bool wait_closed(double timeout_sec);
  // What the window shows; none before it is up or when it failed.
  std::optional<ToastView> view() const;
  // Why the toast could not be shown; empty when it could.
  std::string error() const;

  // Used by the toast's own thread.
  void set_shown(ToastView view);
  void set_closed(std::string error);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<ToastView> view_;
  bool closed_ = false;
  std::string error_;
};

// Shows `message` (with `query`, the user's words, when given) for
// `duration_sec` seconds on a daemon thread and returns at once. `title` is
// accepted and not shown: the header always shows the mark. An empty
// message shows nothing and starts no thread (null).
std::shared_ptr<HudToast> show_desktop_toast(const std::string& title, const std::string& message,
                                             const std::string& query = {},
                                             double duration_sec = TOAST_DURATION_SEC);

}  // namespace pelbo
