#include "support/fake_ui_timer.h"

#include <utility>

namespace pelbo::testing {

std::string FakeUiTimer::arm(long long ms, std::function<void()> fire) {
  armed_.push_back(ms);
  std::string handle = "fake-after#" + std::to_string(++next_);
  calls_[handle] = {clock_.monotonic() + static_cast<double>(ms) / 1000.0, next_, std::move(fire)};
  return handle;
}

void FakeUiTimer::cancel(const std::string& handle) { calls_.erase(handle); }

void FakeUiTimer::advance(double seconds) {
  const double end = clock_.monotonic() + seconds;
  for (;;) {
    auto first = calls_.end();
    for (auto it = calls_.begin(); it != calls_.end(); ++it)
      if (it->second.due <= end + 1e-9 && (first == calls_.end() || it->second.due < first->second.due ||
                                            (it->second.due == first->second.due && it->second.order < first->second.order)))
        first = it;
    if (first == calls_.end()) break;
    Call call = std::move(first->second);
    calls_.erase(first);
    if (call.due > clock_.monotonic()) clock_.advance(call.due - clock_.monotonic());
    call.fire();
  }
  if (end > clock_.monotonic()) clock_.advance(end - clock_.monotonic());
}

}  // namespace pelbo::testing
