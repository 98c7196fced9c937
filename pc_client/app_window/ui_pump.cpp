#include "app_window/ui_pump.h"

#include <utility>

#include "base/exception_text.h"
#include "base/thread.h"

namespace pelbo {

bool UiQueue::push(UiCall call) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  calls_.push_back(std::move(call));
  if (sleeping_) {
    sleeping_ = false;
    if (waker_) waker_();
  }
  return true;
}

void UiQueue::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
  if (!waker_) sleeping_ = false;
}

bool UiQueue::sleep() {
  std::lock_guard lock(mutex_);
  sleeping_ = waker_ && !closed_ && calls_.empty();
  return sleeping_;
}

std::optional<UiCall> UiQueue::take() {
  std::lock_guard lock(mutex_);
  if (calls_.empty()) return std::nullopt;
  UiCall call = std::move(calls_.front());
  calls_.pop_front();
  return call;
}

void UiQueue::close() {
  std::deque<UiCall> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(calls_);
    waker_ = nullptr;
    sleeping_ = false;
  }
}

bool UiQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t UiQueue::size() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

bool UiPoster::post(UiCall call) const {
  auto queue = queue_.lock();
  return queue && queue->push(std::move(call));
}

UiPump::UiPump(std::shared_ptr<UiQueue> queue, const Clock& clock, UiTimer& timer, const std::atomic<bool>& closing,
               std::function<void(const std::string&)> report)
    : queue_(std::move(queue)),
      clock_(clock),
      timer_(timer),
      closing_(closing),
      report_(std::move(report)),
      last_activity_(clock.monotonic()) {}

void UiPump::pass() {
  job_.clear();
  last_count_ = 0;
  if (closing_.load()) return;
  const double deadline = clock_.monotonic() + PUMP_SLICE_SEC;
  int count = 0;
  while (auto call = queue_->take()) {
    try {
      (*call)();
    } catch (...) {
      if (report_) report_(failure_text(std::current_exception()));
    }
    ++count;
    if (closing_.load() || clock_.monotonic() > deadline) break;
  }
  last_count_ = count;
  if (closing_.load()) return;
  const double now = clock_.monotonic();
  if (count > 0) last_activity_ = now;
  // Drained, whether or not calls ran: the next call wakes the pump, so
  // looking again soon would only find the queue empty.
  if (queue_->sleep()) return;
  const long long delay = count > 0 ? PUMP_BUSY_MS : (now - last_activity_ < PUMP_WARM_SEC ? PUMP_WARM_MS : PUMP_IDLE_MS);
  job_ = timer_.arm(delay, [this] { pass(); });
}

void UiPump::wake() {
  if (closing_.load() || !job_.empty()) return;
  job_ = timer_.arm(0, [this] { pass(); });
}

void UiPump::stop() {
  if (!job_.empty()) timer_.cancel(job_);
  job_.clear();
}

WorkerPool::WorkerPool(int threads, const std::string& name_prefix) : state_(std::make_shared<State>()) {
  for (int i = 0; i < threads; ++i) {
    spawn_thread(name_prefix + "_" + std::to_string(i), [state = state_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(state->mutex);
          state->wake.wait(lock, [&] { return state->stopped || !state->tasks.empty(); });
          if (state->tasks.empty()) return;
          task = std::move(state->tasks.front());
          state->tasks.pop_front();
        }
        try {
          task();
        } catch (...) {
        }
      }
    }).detach();
  }
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return false;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
  return true;
}

void WorkerPool::shutdown() {
  std::deque<std::function<void()>> cancelled;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    cancelled.swap(state_->tasks);
  }
  state_->wake.notify_all();
}

bool WorkerPool::is_shut_down() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

void run_bg(WorkerPool& pool, const UiPoster& poster, const std::atomic<bool>& closing, std::function<void()> fn,
            std::function<void()> on_done, std::function<void(std::exception_ptr)> on_error,
            std::function<void(const std::string&)> report) {
  std::function<void(bool)> done;
  if (on_done) done = [on_done = std::move(on_done)](bool) { on_done(); };
  run_bg<bool>(
      pool, poster, closing,
      [fn = std::move(fn)] {
        fn();
        return true;
      },
      std::move(done), std::move(on_error), std::move(report));
}

std::string failure_text(std::exception_ptr error) { return exception_text(error); }

}  // namespace pelbo
