// The window's timers on a fake clock: nothing fires until the test moves
// time on, and then every timer that comes due fires in order, on the
// test's thread, as the toolkit's would on the window's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app_window/ui_pump.h"
#include "support/fake_clock.h"

namespace pelbo::testing {

class ManualUiTimer final : public UiTimer {
 public:
  explicit ManualUiTimer(FakeClock& clock) : clock_(clock) {}

  std::string arm(long long ms, std::function<void()> fire) override;
  void cancel(const std::string& handle) override;

  // Moves the clock on by `seconds`, stopping at each timer that comes due
  // (those armed by a firing one too) to fire it.
  void advance(double seconds);
  std::size_t pending() const { return timers_.size(); }
  // The delay of every timer asked for, in order.
  const std::vector<long long>& armed() const { return armed_; }

 private:
  FakeClock& clock_;
  // By (due time, arming order).
  std::map<std::pair<double, std::uint64_t>, std::function<void()>> timers_;
  std::map<std::string, std::pair<double, std::uint64_t>> handles_;
  std::uint64_t next_ = 0;
  std::vector<long long> armed_;
};

}  // namespace pelbo::testing
