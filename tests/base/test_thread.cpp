#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
