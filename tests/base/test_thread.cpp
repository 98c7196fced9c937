#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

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
