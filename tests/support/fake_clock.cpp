#include "support/fake_clock.h"

namespace pelbo::testing {

FakeClock::FakeClock(double monotonic_start, double wall_start) : mono_(monotonic_start), wall_(wall_start) {}

double FakeClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

double FakeClock::wall() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

bool FakeClock::sleep_for(double seconds, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  std::lock_guard lock(mutex_);
  sleeps_.push_back(seconds);
  if (seconds > 0) {
    mono_ += seconds;
    wall_ += seconds;
  }
  return true;
}

void FakeClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  mono_ += seconds;
  wall_ += seconds;
}

std::vector<double> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace pelbo::testing
