// The window thread's one-shot timers on a fake clock: a call fires only
// when the test moves the clock past its time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_window/ui_pump.h"
#include "support/fake_clock.h"

namespace pelbo::testing {

class FakeUiTimer final : public UiTimer {
 public:
  explicit FakeUiTimer(FakeClock& clock) : clock_(clock) {}

  std::string arm(long long ms, std::function<void()> fire) override;
  void cancel(const std::string& handle) override;

  // Moves the clock on by `seconds`, firing each due call at its own time,
  // earliest first (calls armed meanwhile included).
  void advance(double seconds);
  std::size_t pending() const { return calls_.size(); }
  // The delay of every arming, in order.
  const std::vector<long long>& armed() const { return armed_; }

 private:
  struct Call {
    double due;
    unsigned long long order;
    std::function<void()> fire;
  };
  FakeClock& clock_;
  std::map<std::string, Call> calls_;
  std::vector<long long> armed_;
  unsigned long long next_ = 0;
};

}  // namespace pelbo::testing
