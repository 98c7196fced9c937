// A clock for engine tests whose time moves only when the test says so,
// with timers that fire as it moves.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "client.h"

namespace pelbo::testing {

class ManualClock final : public Clock, public EngineTimers {
 public:
  explicit ManualClock(double monotonic_start = 1000.0, double wall_start = 1.7e9);

  double monotonic() const override;
  double wall() const override;
  void schedule(double seconds, std::function<void()> fire) override;

  // Moves time on and fires every timer that came due.
  void advance(double seconds);
  // Timers not fired yet.
  size_t pending() const;
  // Durations of every timer asked for, in order.
  std::vector<double> scheduled() const;
  // Waits (real time, generously) until at least `count` timers were ever
  // asked for; false when none came.
  bool wait_scheduled(size_t count, double seconds = 10.0) const;

 private:
  struct Timer {
    double due;
    std::function<void()> fire;
  };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  double mono_;
  double wall_;
  std::vector<Timer> timers_;
  std::vector<double> scheduled_;
};

}  // namespace pelbo::testing
