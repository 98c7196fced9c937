// The process-wide instance of a platform facility: the system's backend,
// made on first use, or a replacement that a test installs.
#pragma once

#include <memory>
#include <mutex>

namespace pelbo::platform {

template <class T>
class BackendSlot {
 public:
  using Factory = std::shared_ptr<T> (*)();
  explicit BackendSlot(Factory make_system) : make_system_(make_system) {}

  T& get() {
    std::lock_guard lock(mutex_);
    if (!current_) current_ = make_system_();
    return *current_;
  }
  // Null puts the system's backend back.
  void set(std::shared_ptr<T> backend) {
    std::lock_guard lock(mutex_);
    current_ = std::move(backend);
  }

 private:
  std::mutex mutex_;
  Factory make_system_;
  std::shared_ptr<T> current_;
};

}  // namespace pelbo::platform
