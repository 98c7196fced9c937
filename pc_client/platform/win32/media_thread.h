// The media thread: the calls into the system's media session run one at a
// time on a thread of their own, each behind a time-out, so that a session
// that hangs inside the system never holds up the telemetry or an action.
//
// A call still running when its time-out has passed by more than the grace
// is taken as hung: its thread is left to finish alone and the next call
// starts a fresh one. At most `max_hung` such threads are left at once;
// beyond that a call answers "did not answer in time" at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace pelbo::platform {

// The media session did not answer before the call's time-out.
class MediaTimeout : public std::runtime_error {
 public:
  MediaTimeout() : std::runtime_error("The media session did not answer in time.") {}
};

class MediaThread {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  struct Limits {
    double grace_sec = 1.0;
    int max_hung = 2;
  };

  // `on_start` and `on_end` run first and last on every thread the calls
  // run on (the runtime's set-up and tear-down there).
  MediaThread(std::function<void()> on_start, std::function<void()> on_end, Limits limits);
  ~MediaThread();
  MediaThread(const MediaThread&) = delete;
  MediaThread& operator=(const MediaThread&) = delete;

  // Runs `call(deadline)` on the media thread, the deadline `timeout_sec`
  // from now, and waits for it until just after then (the call ends its own
  // waits at the deadline). Gives what it returned; throws what it threw, or
  // MediaTimeout. Whatever the call captures must stay valid after a
  // time-out: it may still be running.
  template <class R>
  R run(double timeout_sec, std::function<R(Deadline)> call) {
    auto result = std::make_shared<std::optional<R>>();
    run_job(timeout_sec, [result, call = std::move(call)](Deadline deadline) { *result = call(deadline); });
    return std::move(**result);
  }

  // Threads left behind by hung calls that are still running.
  int hung_threads() const { return *hung_; }

 private:
  struct Job;
  struct Worker;
  void run_job(double timeout_sec, std::function<void(Deadline)> job);
  void start_worker();
  void leave_hung_worker();

  const std::function<void()> on_start_;
  const std::function<void()> on_end_;
  const Limits limits_;
  std::mutex mutex_;  // guards worker_ and thread_
  std::shared_ptr<Worker> worker_;
  std::jthread thread_;
  std::shared_ptr<std::atomic<int>> hung_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace pelbo::platform
