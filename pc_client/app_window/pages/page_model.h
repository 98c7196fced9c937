// What every page is built from. A page is two halves: a model holding its
// state, decisions and texts, with no toolkit calls, and a view, a BasePage
// that makes the widgets and draws them from the model. The model gets the
// window's clock and one-shot timers through PageEnv, so tests drive it on a
// fake clock without a display.
//
// Also the small pieces every model shares: a timer slot with at most one
// pending call per purpose, and the cache of the last text set on each label.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app_window/ui_pump.h"
#include "base/clock.h"

namespace pelbo {

// The window thread's clock and timers, as a model sees them.
struct PageEnv {
  const Clock& clock;
  UiTimer& timer;
};

// One purpose's one-shot timer: at most one call pending. `restart` cancels
// the pending call and arms a new one (a debounce); `start_if_idle` arms
// only when none is pending (a throttle). Leaving scope cancels it.
class OneShot {
 public:
  explicit OneShot(UiTimer& timer) : timer_(timer) {}
  ~OneShot() { cancel(); }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  void restart(long long ms, std::function<void()> fire);
  // False when a call was already pending (nothing changes then).
  bool start_if_idle(long long ms, std::function<void()> fire);
  void cancel();
  bool pending() const { return !handle_.empty(); }

 private:
  UiTimer& timer_;
  std::string handle_;
  unsigned long long generation_ = 0;
};

// The last text set on each label, by a key of the label: a label is
// written only when its new text differs.
class TextCache {
 public:
  // True (and the text stored) when `text` differs from the last one put
  // under `key`.
  bool put(const std::string& key, const std::string& text);
  // The text last put under `key`, or none.
  const std::string* get(const std::string& key) const;
  // Forgets `key`, so the next put writes again.
  void drop(const std::string& key) { texts_.erase(key); }

 private:
  std::map<std::string, std::string> texts_;
};

}  // namespace pelbo
