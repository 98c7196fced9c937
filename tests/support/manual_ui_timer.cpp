#include "support/manual_ui_timer.h"

namespace pelbo::testing {

std::string ManualUiTimer::arm(long long ms, std::function<void()> fire) {
  armed_.push_back(ms);
  const auto key = std::make_pair(clock_.monotonic() + static_cast<double>(ms < 0 ? 0 : ms) / 1000.0, ++next_);
  timers_[key] = std::move(fire);
  std::string handle = "manual" + std::to_string(next_);
  handles_[handle] = key;
  return handle;
}

void ManualUiTimer::cancel(const std::string& handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  timers_.erase(it->second);
  handles_.erase(it);
}

void ManualUiTimer::advance(double seconds) {
  const double end = clock_.monotonic() + seconds;
  while (!timers_.empty() && timers_.begin()->first.first <= end + 1e-9) {
    auto it = timers_.begin();
    const double due = it->first.first;
    std::function<void()> fire = std::move(it->second);
    for (auto h = handles_.begin(); h != handles_.end(); ++h)
      if (h->second == it->first) {
        handles_.erase(h);
        break;
      }
    timers_.erase(it);
    if (due > clock_.monotonic()) clock_.advance(due - clock_.monotonic());
    fire();
  }
  if (end > clock_.monotonic()) clock_.advance(end - clock_.monotonic());
}

}  // namespace pelbo::testing
