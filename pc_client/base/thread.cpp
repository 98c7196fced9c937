#include "base/thread.h"

#include <mutex>

#include "base/log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace pelbo {
namespace {

std::mutex g_handler_mutex;
ThreadErrorHandler g_handler;

void report(const std::string& name, std::exception_ptr error) {
  ThreadErrorHandler handler;
  {
    std::lock_guard lock(g_handler_mutex);
    handler = g_handler;
  }
  try {
    if (handler) {
      handler(name, error);
      return;
    }
    std::string what = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log_line("[-] Thread " + name + " failed: " + what);
  } catch (...) {
    // A failing reporter must not take the process down.
  }
}

}  // namespace

void set_thread_error_handler(ThreadErrorHandler handler) {
  std::lock_guard lock(g_handler_mutex);
  g_handler = std::move(handler);
}

void set_current_thread_name(const std::string& name) {
#ifdef _WIN32
  // SetThreadDescription exists from Windows 10 1607; look it up so older
  // systems and Wine builds without it still run.
  using SetDesc = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static auto fn = reinterpret_cast<SetDesc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (fn) {
    std::wstring wide(name.begin(), name.end());
    fn(GetCurrentThread(), wide.c_str());
  }
#else
  std::string shortened = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortened.c_str());
#endif
}

std::jthread spawn_thread(std::string name, std::function<void(std::stop_token)> fn) {
  return std::jthread([name = std::move(name), fn = std::move(fn)](std::stop_token stop) {
    set_current_thread_name(name);
    try {
      fn(stop);
    } catch (...) {
      report(name, std::current_exception());
    }
  });
}

std::jthread spawn_thread(std::string name, std::function<void()> fn) {
  return spawn_thread(std::move(name), [fn = std::move(fn)](std::stop_token) { fn(); });
}

WorkerThreads::WorkerThreads(int max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

WorkerThreads::~WorkerThreads() { stop(); }

void WorkerThreads::push(std::unique_ptr<JobBase> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;  // dropped with the job
  jobs_.push_back(std::move(job));
  if (idle_ >= static_cast<int>(jobs_.size()) || static_cast<int>(threads_.size()) >= max_threads_) {
    lock.unlock();
    wake_.notify_one();
    return;
  }
  threads_.emplace_back([this] { work(); });
}

void WorkerThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (stopping_) return;
    std::unique_ptr<JobBase> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job->run();
    } catch (...) {
      report("worker", std::current_exception());
    }
    job.reset();
    lock.lock();
  }
}

void WorkerThreads::stop() {
  std::deque<std::unique_ptr<JobBase>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
}

int WorkerThreads::threads() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

}  // namespace pelbo
