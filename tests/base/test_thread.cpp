#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/thread.h"

#ifndef _WIN32
#include <pthread.h>
#endif

using namespace pelbo;

TEST(Thread, NamedThreadReportsEscapingErrors) {
  std::promise<std::pair<std::string, std::string>> got;
  set_thread_error_handler([&](const std::string& name, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      got.set_value({name, ex.what()});
    }
  });
  std::string seen_name;
  {
    auto t = spawn_thread("pelbo-telemetry-long-name", [&] {
#ifndef _WIN32
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      seen_name = buf;
#endif
      throw std::runtime_error("boom");
    });
  }
  auto [name, what] = got.get_future().get();
  set_thread_error_handler({});
  EXPECT_EQ(name, "pelbo-telemetry-long-name");
  EXPECT_EQ(what, "boom");
#ifndef _WIN32
  EXPECT_EQ(seen_name, "pelbo-telemetry");  // Linux keeps 15 bytes
#endif
}

TEST(Thread, StopTokenEndsAWaitEarly) {
  std::atomic<bool> stopped_early{false};
  auto t = spawn_thread("pelbo-test", [&](std::stop_token st) {
    stopped_early = !real_sleeper().sleep_for(3600, st);
  });
  t.request_stop();
  t.join();
  EXPECT_TRUE(stopped_early);
}

// Every stop-aware wait (the sleepers, the engine's) drops a stop callback
// when it ends, and a thread that drops one while another thread is still
// running it waits for that run to finish. Many such pairs at once, each
// callback busy for a few microseconds so the drop lands inside its run:
// every wait ends. (With the standard library's own semaphores on Windows
// about one run in five of this hung for good.)
TEST(Thread, DroppingAStopCallbackWhileAnotherThreadRunsItNeverHangs) {
  constexpr int LOOPS = 8, ROUNDS = 250;
  std::vector<std::thread> loops;
  std::atomic<int> ended{0};
  for (int l = 0; l < LOOPS; ++l) {
    loops.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        std::stop_source source;
        std::atomic<bool> running{false};
        std::thread waiter([&] {
          std::stop_callback callback(source.get_token(), [&] {
            running = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 40);
            while (std::chrono::steady_clock::now() < until) {
            }
          });
          while (!running) std::this_thread::yield();
        });
        source.request_stop();
        waiter.join();
        ++ended;
      }
    });
  }
  for (auto& loop : loops) loop.join();
  EXPECT_EQ(ended, LOOPS * ROUNDS);
}

// Threads start only while every started one is busy, never beyond the
// limit; jobs may be move-only, and those not started when the pool stops
// are dropped.
TEST(Thread, WorkerThreadsStartAsWorkComes) {
  WorkerThreads pool(2);
  EXPECT_EQ(pool.threads(), 0);
  std::promise<void> ran;
  std::future<void> ran_future = ran.get_future();
  pool.post([done = std::make_unique<std::promise<void>>(std::move(ran))]() mutable { done->set_value(); });
  EXPECT_EQ(pool.threads(), 1);
  ran_future.wait();  // the thread is idle again once its job is done

  // Two jobs that hold their threads, then two more: no third thread.
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> started{0};
  std::promise<void> two_running;
  std::future<void> two = two_running.get_future();
  for (int i = 0; i < 4; ++i) {
    pool.post([&started, &two_running, go] {
      if (++started == 2) two_running.set_value();
      go.wait();
    });
  }
  two.wait();  // both threads hold a job
  EXPECT_EQ(pool.threads(), 2);
  release.set_value();
  pool.stop();  // the running jobs finish; the rest may be dropped
  EXPECT_LE(started.load(), 4);
  EXPECT_GE(started.load(), 2);
  EXPECT_EQ(pool.threads(), 0);
  pool.post([&] { ++started; });  // after stop: dropped
  EXPECT_LE(started.load(), 4);
}
