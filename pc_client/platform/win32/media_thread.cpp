#include "platform/win32/media_thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>

#include "base/thread.h"

namespace pelbo::platform {

namespace {
constexpr auto ANSWER_SLACK = std::chrono::milliseconds(100);
}  // namespace

struct MediaThread::Job {
  std::function<void(Deadline)> fn;
  Deadline deadline;
  std::promise<void> done;
  std::atomic<bool> given_up{false};  // its caller stopped waiting
};

// What a thread shares with its owner; the owner lets go of it when the
// thread is left behind.
struct MediaThread::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> queue;
  std::shared_ptr<Job> running;
  bool leave = false;  // end once the running call is done
  bool hung = false;   // left behind, counted in hung_
};

MediaThread::MediaThread(std::function<void()> on_start, std::function<void()> on_end, Limits limits)
    : on_start_(std::move(on_start)), on_end_(std::move(on_end)), limits_(limits) {}

MediaThread::~MediaThread() {
  std::lock_guard lock(mutex_);
  if (!worker_) return;
  bool busy;
  {
    std::lock_guard w(worker_->mutex);
    worker_->leave = true;
    busy = worker_->running != nullptr;
  }
  worker_->wake.notify_all();
  // A call still running may be one that hangs: nothing waits for it.
  if (busy)
    thread_.detach();
  else
    thread_.join();
}

void MediaThread::start_worker() {
  auto worker = std::make_shared<Worker>();
  worker_ = worker;
  thread_ = spawn_thread("pelbo-media", [worker, hung = hung_, on_start = on_start_, on_end = on_end_] {
    if (on_start) on_start();
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(worker->mutex);
        worker->wake.wait(lock, [&] { return worker->leave || !worker->queue.empty(); });
        if (worker->leave) break;
        job = std::move(worker->queue.front());
        worker->queue.pop_front();
        if (job->given_up) continue;
        worker->running = job;
      }
      try {
        job->fn(job->deadline);
        job->done.set_value();
      } catch (...) {
        job->done.set_exception(std::current_exception());
      }
      std::lock_guard lock(worker->mutex);
      worker->running.reset();
    }
    if (on_end) on_end();
    std::lock_guard lock(worker->mutex);
    if (worker->hung) --*hung;
  });
}

// The running call is past its time-out and grace: that thread stays with
// it, and the calls waiting behind it move to a fresh thread.
void MediaThread::leave_hung_worker() {
  std::deque<std::shared_ptr<Job>> waiting;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->leave = true;
    worker_->hung = true;
    ++*hung_;
    waiting.swap(worker_->queue);
  }
  worker_->wake.notify_all();
  thread_.detach();
  worker_.reset();
  if (*hung_ >= limits_.max_hung) return;  // the waiting calls time out
  start_worker();
  std::lock_guard lock(worker_->mutex);
  worker_->queue = std::move(waiting);
}

void MediaThread::run_job(double timeout_sec, std::function<void(Deadline)> fn) {
  const auto now = std::chrono::steady_clock::now();
  auto job = std::make_shared<Job>();
  job->fn = std::move(fn);
  job->deadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::max(0.0, timeout_sec)));
  std::future<void> done = job->done.get_future();
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard lock(mutex_);
    if (worker_) {
      bool hung;
      {
        std::lock_guard w(worker_->mutex);
        const auto grace = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(limits_.grace_sec));
        hung = worker_->running && now > worker_->running->deadline + grace;
      }
      if (hung) leave_hung_worker();
    } else if (*hung_ < limits_.max_hung) {
      start_worker();
    }
    if (!worker_) throw MediaTimeout();
    worker = worker_;
    std::lock_guard w(worker->mutex);
    worker->queue.push_back(job);
  }
  worker->wake.notify_one();
  // A little past the deadline, so that a call whose own waits end there
  // can still answer with what it found.
  if (done.wait_until(job->deadline + ANSWER_SLACK) == std::future_status::ready) return done.get();
  job->given_up = true;  // a call that has not started yet never will
  throw MediaTimeout();
}

}  // namespace pelbo::platform
