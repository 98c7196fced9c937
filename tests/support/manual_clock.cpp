#include "manual_clock.h"

#include <chrono>

namespace pelbo::testing {

ManualClock::ManualClock(double monotonic_start, double wall_start) : mono_(monotonic_start), wall_(wall_start) {}

double ManualClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

double ManualClock::wall() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::schedule(double seconds, std::function<void()> fire) {
  {
    std::lock_guard lock(mutex_);
    timers_.push_back(Timer{mono_ + seconds, std::move(fire)});
    scheduled_.push_back(seconds);
  }
  changed_.notify_all();
}

void ManualClock::advance(double seconds) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    mono_ += seconds;
    wall_ += seconds;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->due <= mono_ + 1e-9) {
        due.push_back(std::move(it->fire));
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& fire : due) fire();
}

size_t ManualClock::pending() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

std::vector<double> ManualClock::scheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

bool ManualClock::wait_scheduled(size_t count, double seconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return scheduled_.size() >= count; });
}

}  // namespace pelbo::testing
