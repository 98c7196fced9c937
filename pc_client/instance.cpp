#include "instance.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "base/thread.h"

namespace pelbo {

struct SingleInstance::Listener {
  std::atomic<bool> stop{false};
  std::thread::id thread_id;
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
};

namespace {

// The listener waits without end: releasing interrupts the wait.
constexpr int WAIT_FOREVER = -1;
constexpr auto RELEASE_WAIT = std::chrono::seconds(1);

void call_quietly(const std::function<void()>& fn) {
  try {
    if (fn) fn();
  } catch (...) {
    // A failing callback must not end the listener.
  }
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire() {
  platform::InstanceClaim claim = platform::claim_instance(name_);
  if (claim.handles) {
    std::lock_guard lock(mutex_);
    handles_ = std::move(claim.handles);
  }
  return claim.acquired;
}

bool SingleInstance::signal(std::string_view kind) {
  if (kind == SHOW) return platform::signal_instance(name_, platform::InstanceSignal::show);
  if (kind == QUIT) return platform::signal_instance(name_, platform::InstanceSignal::quit);
  return false;
}

void SingleInstance::listen(std::function<void()> on_show, std::function<void()> on_quit) {
  std::lock_guard lock(mutex_);
  if (listener_ || !handles_ || !handles_->has_channels()) return;
  auto state = std::make_shared<Listener>();
  std::jthread thread = spawn_thread(
      "pelbo-instance", [state, handles = handles_, on_show = std::move(on_show), on_quit = std::move(on_quit)] {
        struct Ended {
          Listener& s;
          ~Ended() {
            {
              std::lock_guard l(s.mutex);
              s.ended = true;
            }
            s.cv.notify_all();
          }
        } ended{*state};
        while (!state->stop) {
          platform::InstanceWait result = handles->wait(WAIT_FOREVER);
          if (state->stop) return;
          switch (result) {
            case platform::InstanceWait::show:
              call_quietly(on_show);
              break;
            case platform::InstanceWait::quit:
              call_quietly(on_quit);
              break;
            case platform::InstanceWait::timeout:
              break;
            case platform::InstanceWait::failed:
              return;  // the copy keeps the name but hears no more signals
          }
        }
      });
  state->thread_id = thread.get_id();
  thread.detach();
  listener_ = std::move(state);
}

void SingleInstance::release() {
  std::shared_ptr<Listener> listener;
  std::shared_ptr<platform::InstanceHandles> handles;
  {
    std::lock_guard lock(mutex_);
    listener = std::move(listener_);
    handles = std::move(handles_);
  }
  // The signals are closed only when no wait can still be using them; a
  // listener that has not ended closes them itself when it does.
  bool channels_free = true;
  if (listener) {
    listener->stop = true;
    if (handles) handles->interrupt();
    if (listener->thread_id == std::this_thread::get_id()) {
      channels_free = false;
    } else {
      std::unique_lock lock(listener->mutex);
      channels_free = listener->cv.wait_for(lock, RELEASE_WAIT, [&] { return listener->ended; });
    }
  }
  if (!handles) return;
  if (channels_free) handles->close_channels();
  handles->close_lock();
}

std::optional<int> claim_single_instance(SingleInstance& instance, bool quit, bool tray) {
  if (quit) return instance.signal(SingleInstance::QUIT) ? 0 : 1;
  if (instance.acquire()) return std::nullopt;
  if (!tray) instance.signal(SingleInstance::SHOW);
  return 0;
}

}  // namespace pelbo
