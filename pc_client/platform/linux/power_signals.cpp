// Power signals on Linux: a stand-in source. Nothing on the system raises
// them; trigger_power_signal() delivers one to every live source, on the
// source's own thread, as the Windows window would get it.
#include "platform/power_signals.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace pelbo::platform {

struct PowerSignalSource::State {
  explicit State(Handler h) : handler(std::move(h)) {}

  struct Delivery {
    PowerSignal signal;
    bool done = false;
  };

  Handler handler;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Delivery>> queue;
  std::thread::id thread_id;
  bool started = false;
  bool ready = false;
  bool stopped = false;

  void run_handler(PowerSignal signal) {
    try {
      if (handler) handler(signal);
    } catch (...) {
      // Nothing may reach the loop that feeds the handler.
    }
  }
};

namespace {

using State = PowerSignalSource::State;

// The live sources. Never destroyed: a source's thread may still use it
// while the process exits.
struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<State>> sources;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void unregister(const std::shared_ptr<State>& state) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sources, [&](const std::weak_ptr<State>& w) {
    auto s = w.lock();
    return !s || s == state;
  });
}

void serve(const std::shared_ptr<State>& state) {
  {
    Registry& r = registry();
    std::lock_guard rl(r.mutex);
    std::lock_guard lock(state->mutex);
    if (!state->stopped) r.sources.push_back(state);
    state->thread_id = std::this_thread::get_id();
    state->ready = true;
  }
  state->cv.notify_all();
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->cv.wait(lock, [&] { return state->stopped || !state->queue.empty(); });
    if (state->stopped) break;
    auto delivery = state->queue.front();
    state->queue.pop_front();
    lock.unlock();
    state->run_handler(delivery->signal);
    lock.lock();
    delivery->done = true;
    state->cv.notify_all();
  }
  // Callers still waiting are let go.
  for (auto& d : state->queue) d->done = true;
  state->queue.clear();
  state->ready = false;
  lock.unlock();
  state->cv.notify_all();
  unregister(state);
}

}  // namespace

PowerSignalSource::PowerSignalSource(Handler handler) : state_(std::make_shared<State>(std::move(handler))) {}

PowerSignalSource::~PowerSignalSource() { stop(); }

bool PowerSignalSource::start(double wait_sec) {
  std::unique_lock lock(state_->mutex);
  if (!state_->started && !state_->stopped) {
    state_->started = true;
    spawn_thread("pelbo-power", [state = state_] { serve(state); }).detach();
  }
  state_->cv.wait_for(lock, std::chrono::duration<double>(wait_sec), [&] { return state_->ready || state_->stopped; });
  return state_->ready && !state_->stopped;
}

void PowerSignalSource::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->cv.notify_all();
}

void* PowerSignalSource::native_handle() const { return nullptr; }

int trigger_power_signal(PowerSignal signal) {
  std::vector<std::shared_ptr<State>> live;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& w : r.sources)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  int reached = 0;
  for (auto& state : live) {
    std::unique_lock lock(state->mutex);
    if (state->stopped || !state->ready) continue;
    ++reached;
    if (state->thread_id == std::this_thread::get_id()) {  // raised from inside a handler
      lock.unlock();
      state->run_handler(signal);
      continue;
    }
    auto delivery = std::make_shared<State::Delivery>(State::Delivery{signal});
    state->queue.push_back(delivery);
    state->cv.notify_all();
    state->cv.wait(lock, [&] { return delivery->done; });
  }
  return reached;
}

}  // namespace pelbo::platform
