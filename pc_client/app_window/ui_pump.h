// How other threads hand work to the window's thread, without the toolkit:
// a queue the window owns and senders hold weakly, the pump that drains it in
// short passes on the window's timer, and the worker pool whose results come
// back through the queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace pelbo {

using UiCall = std::function<void()>;

// The window thread's FIFO. Once closed it takes nothing more and its queued
// calls are dropped.
class UiQueue {
 public:
  bool push(UiCall call);
  std::optional<UiCall> take();
  void close();
  bool closed() const;
  std::size_t size() const;

  // How a pump that has gone to sleep is woken: called on the posting
  // thread, under the queue's lock, for the first call after the pump fell
  // asleep. Closing the queue drops it.
  void set_waker(std::function<void()> waker);
  // The pump ran dry: true when it may sleep until the next call wakes it
  // (a waker is set and nothing is queued).
  bool sleep();

 private:
  mutable std::mutex mutex_;
  std::deque<UiCall> calls_;
  bool closed_ = false;
  std::function<void()> waker_;
  bool sleeping_ = false;
};

// What another thread keeps of the queue: a weak hold, so that a call posted
// after the window is gone is dropped instead of reaching it.
class UiPoster {
 public:
  UiPoster() = default;
  explicit UiPoster(const std::shared_ptr<UiQueue>& queue) : queue_(queue) {}
  // True when the call was queued.
  bool post(UiCall call) const;

 private:
  std::weak_ptr<UiQueue> queue_;
};

// The window's one-shot timers (the toolkit's, or a recording one in tests).
class UiTimer {
 public:
  virtual ~UiTimer() = default;
  // Calls `fire` on the window thread after `ms` milliseconds; gives a
  // handle for cancel.
  virtual std::string arm(long long ms, std::function<void()> fire) = 0;
  virtual void cancel(const std::string& handle) = 0;
};

inline constexpr double PUMP_SLICE_SEC = 0.03;
inline constexpr long long PUMP_BUSY_MS = 8;
inline constexpr long long PUMP_WARM_MS = 25;
inline constexpr long long PUMP_IDLE_MS = 90;
inline constexpr double PUMP_WARM_SEC = 1.5;

// Drains the queue on the window thread: each pass runs queued calls for
// about 30 ms (at least one). A pass that left the queue empty sleeps when
// the queue can wake it (its waker calls `wake` on the window thread), so a
// window at rest wakes once for each call and never to look; calls left
// over bring the next pass after 8 ms. Without a waker it looks again after
// 8 ms when it ran a call, else after 25 ms while the last call is less than
// 1.5 s old, else after 90 ms. A call that throws goes to `report` and the
// pass goes on.
class UiPump {
 public:
  UiPump(std::shared_ptr<UiQueue> queue, const Clock& clock, UiTimer& timer, const std::atomic<bool>& closing,
         std::function<void(const std::string&)> report);

  void pass();
  // A call arrived for the sleeping pump: a pass runs at once, unless one
  // is pending already.
  void wake();
  // Cancels the pending pass.
  void stop();

  double last_activity() const { return last_activity_; }
  // The handle of the pending pass; empty when none.
  const std::string& job() const { return job_; }
  // Calls run by the last pass.
  int last_count() const { return last_count_; }

 private:
  std::shared_ptr<UiQueue> queue_;
  const Clock& clock_;
  UiTimer& timer_;
  const std::atomic<bool>& closing_;
  std::function<void(const std::string&)> report_;
  double last_activity_;
  std::string job_;
  int last_count_ = 0;
};

// A fixed set of named threads, first come first served. Shutting down
// cancels the queued tasks and does not wait for running ones; the threads
// keep the shared state alive until their task ends, so the pool's owner may
// go first.
class WorkerPool {
 public:
  WorkerPool(int threads, const std::string& name_prefix);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool is shut down (the task is dropped).
  bool submit(std::function<void()> task);
  void shutdown();
  bool is_shut_down() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopped = false;
  };
  std::shared_ptr<State> state_;
};

// Runs `fn` in the pool and hands the outcome back through `poster`: the
// result to `on_done`, a failure to `on_error`, or without one its text to
// `report`. Nothing happens once `closing` is set or the pool is shut down.
template <class R>
void run_bg(WorkerPool& pool, const UiPoster& poster, const std::atomic<bool>& closing, std::function<R()> fn,
            std::function<void(R)> on_done, std::function<void(std::exception_ptr)> on_error,
            std::function<void(const std::string&)> report);
void run_bg(WorkerPool& pool, const UiPoster& poster, const std::atomic<bool>& closing, std::function<void()> fn,
            std::function<void()> on_done, std::function<void(std::exception_ptr)> on_error,
            std::function<void(const std::string&)> report);

// The report text of a failure: its kind and message on one line.
std::string failure_text(std::exception_ptr error);

template <class R>
void run_bg(WorkerPool& pool, const UiPoster& poster, const std::atomic<bool>& closing, std::function<R()> fn,
            std::function<void(R)> on_done, std::function<void(std::exception_ptr)> on_error,
            std::function<void(const std::string&)> report) {
  if (closing.load()) return;
  pool.submit([poster, fn = std::move(fn), on_done = std::move(on_done), on_error = std::move(on_error),
               report = std::move(report)]() mutable {
    std::optional<R> result;
    std::exception_ptr error;
    try {
      result.emplace(fn());
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) {
      if (on_done) poster.post([on_done = std::move(on_done), r = std::move(*result)]() mutable { on_done(std::move(r)); });
    } else if (on_error) {
      poster.post([on_error = std::move(on_error), error] { on_error(error); });
    } else if (report) {
      poster.post([report = std::move(report), text = failure_text(error)] { report(text); });
    }
  });
}

}  // namespace pelbo
