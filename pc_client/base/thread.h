// Named threads that never let an exception escape.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace pelbo {

// Called with the thread's name and the exception that escaped its body.
// The crash reporter installs one; by default a line goes to the log.
using ThreadErrorHandler = std::function<void(const std::string& thread_name, std::exception_ptr error)>;
void set_thread_error_handler(ThreadErrorHandler handler);

// Names the calling thread (Linux keeps the first 15 bytes).
void set_current_thread_name(const std::string& name);

// Starts `fn` on a thread named `name`. The thread can be stopped through its
// stop token and is joined when the jthread is destroyed (or detach it for a
// daemon). Anything thrown by `fn` is caught and reported.
std::jthread spawn_thread(std::string name, std::function<void(std::stop_token)> fn);
std::jthread spawn_thread(std::string name, std::function<void()> fn);

// Worker threads started one at a time as work arrives, up to `max_threads`:
// a job waits for an idle thread before another thread starts. Jobs start in
// the order they were posted and may be move-only. The threads have no names
// of their own; what a job throws is caught and reported. stop() lets the
// running jobs finish, drops those not started and joins every thread.
class WorkerThreads {
 public:
  explicit WorkerThreads(int max_threads);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  template <class F>
  void post(F&& fn) {
    push(std::make_unique<Job<std::decay_t<F>>>(std::forward<F>(fn)));
  }
  void stop();
  // Threads started so far.
  int threads() const;

 private:
  struct JobBase {
    virtual ~JobBase() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Job final : JobBase {
    explicit Job(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
  };
  void push(std::unique_ptr<JobBase> job);
  void work();

  const int max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<JobBase>> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace pelbo
