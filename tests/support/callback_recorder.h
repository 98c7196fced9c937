// Callbacks that record, in order, what called them from another thread, and
// a wait for them with a generous deadline. Header only: the Wine tests use
// it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pelbo::testing {

class CallbackRecorder {
 public:
  // A callback that records `what`.
  std::function<void()> on(const std::string& what) {
    return [this, what] {
      std::lock_guard lock(mutex_);
      seen_.push_back(what);
      cv_.notify_all();
    };
  }
  bool wait_for_count(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

}  // namespace pelbo::testing
