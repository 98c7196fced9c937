// A clock and sleeper for tests: time moves only when told, and a sleep
// advances the clock at once instead of waiting.
#pragma once

#include <mutex>
#include <vector>

#include "base/clock.h"

namespace pelbo::testing {

class FakeClock final : public Clock, public Sleeper {
 public:
  explicit FakeClock(double monotonic_start = 1000.0, double wall_start = 1.7e9);

  double monotonic() const override;
  double wall() const override;
  bool sleep_for(double seconds, std::stop_token stop = {}) override;

  void advance(double seconds);
  // Every sleep asked for, in order.
  std::vector<double> sleeps() const;

 private:
  mutable std::mutex mutex_;
  double mono_;
  double wall_;
  std::vector<double> sleeps_;
};

}  // namespace pelbo::testing
