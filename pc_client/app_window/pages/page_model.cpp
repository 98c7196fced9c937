#include "app_window/pages/page_model.h"

#include <utility>

namespace pelbo {

void OneShot::restart(long long ms, std::function<void()> fire) {
  cancel();
  // A call that fires after a later restart or cancel belongs to an old
  // arming; the generation tells them apart even when a timer ignores cancel.
  const unsigned long long mine = ++generation_;
  handle_ = timer_.arm(ms, [this, mine, fire = std::move(fire)] {
    if (mine != generation_) return;
    handle_.clear();
    fire();
  });
}

bool OneShot::start_if_idle(long long ms, std::function<void()> fire) {
  if (pending()) return false;
  restart(ms, std::move(fire));
  return true;
}

void OneShot::cancel() {
  ++generation_;
  if (handle_.empty()) return;
  timer_.cancel(std::exchange(handle_, {}));
}

bool TextCache::put(const std::string& key, const std::string& text) {
  auto it = texts_.find(key);
  if (it != texts_.end() && it->second == text) return false;
  texts_[key] = text;
  return true;
}

const std::string* TextCache::get(const std::string& key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? nullptr : &it->second;
}

}  // namespace pelbo
