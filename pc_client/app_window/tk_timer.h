// The toolkit's one-shot timers as the window's UiTimer, and the way another
// thread wakes the window's event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app_window/ui_pump.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo {

class TkTimer final : public UiTimer {
 public:
  explicit TkTimer(tk::Interp& tk) : tk_(tk) {}
  std::string arm(long long ms, std::function<void()> fire) override;
  void cancel(const std::string& handle) override;

 private:
  tk::Interp& tk_;
};

// Wakes the window's thread from any thread: each wake queues an event for
// that thread's event loop, which then runs `on_wake` there. Made and
// destroyed on the window's thread; a wake that arrives after it is gone
// does nothing.
class TkWaker {
 public:
  explicit TkWaker(std::function<void()> on_wake);
  ~TkWaker();
  TkWaker(const TkWaker&) = delete;
  TkWaker& operator=(const TkWaker&) = delete;

  // The wake, for any thread (UiQueue::set_waker).
  std::function<void()> waker() const;

 private:
  void* thread_;  // the window thread's Tcl thread id
  std::uint64_t serial_;
  std::function<void()> on_wake_;
  friend struct TkWakeEvent;
};

}  // namespace pelbo
