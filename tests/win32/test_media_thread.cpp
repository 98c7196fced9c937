// The media thread under Wine: calls answer on one thread that is set up
// once; a call that hangs past its time-out is left behind on its thread
// while the next call gets a fresh one, up to the limit; a call whose
// caller stopped waiting before it started never runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "fake_winrt_media.h"
#include "platform/win32/media_thread.h"

using pelbo::platform::MediaThread;
using pelbo::platform::MediaTimeout;
using pelbo::testing::winrt_fake::Gate;

namespace {

using Deadline = MediaThread::Deadline;

DWORD thread_of(MediaThread& media, double timeout = 5) {
  return media.run<DWORD>(timeout, [](Deadline) { return GetCurrentThreadId(); });
}

TEST(MediaThread, AnswersAndErrorsOnOneThread) {
  std::atomic<int> starts{0}, ends{0};
  {
    MediaThread media([&] { ++starts; }, [&] { ++ends; }, {});
    EXPECT_EQ(media.run<int>(5, [](Deadline) { return 7; }), 7);
    EXPECT_THROW(media.run<int>(5, [](Deadline) -> int { throw std::runtime_error("no session"); }), std::runtime_error);
    DWORD first = thread_of(media);
    EXPECT_EQ(thread_of(media), first);
    EXPECT_NE(first, GetCurrentThreadId());
    EXPECT_EQ(starts, 1);
  }
  EXPECT_EQ(ends, 1);  // the thread ended with its owner
}

TEST(MediaThread, HungCallsAreLeftBehindUpToTheLimit) {
  auto gate = std::make_shared<Gate>();
  MediaThread media({}, {}, {.grace_sec = 0, .max_hung = 2});
  auto hang = [gate](Deadline) {
    gate->wait();
    return 0;
  };
  DWORD first = thread_of(media);
  EXPECT_THROW(media.run<int>(0.05, hang), MediaTimeout);
  DWORD second = thread_of(media);  // the hung thread is left behind
  EXPECT_NE(second, first);
  EXPECT_EQ(media.hung_threads(), 1);
  EXPECT_THROW(media.run<int>(0.05, hang), MediaTimeout);
  // A second hung thread reaches the limit: no call runs until one ends.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  EXPECT_THROW(media.run<int>(5, [ran](Deadline) { return int(*ran = true); }), MediaTimeout);
  EXPECT_FALSE(*ran);
  EXPECT_EQ(media.hung_threads(), 2);

  gate->open();
  for (int i = 0; i < 500 && media.hung_threads() > 0; ++i) Sleep(10);
  EXPECT_EQ(media.hung_threads(), 0);
  EXPECT_EQ(media.run<int>(5, [](Deadline) { return 3; }), 3);
}

TEST(MediaThread, ACallGivenUpBeforeItStartedNeverRuns) {
  auto started = std::make_shared<Gate>(), gate = std::make_shared<Gate>();
  MediaThread media({}, {}, {.grace_sec = 60, .max_hung = 2});
  std::thread slow([&] {
    media.run<int>(30, [started, gate](Deadline) {
      started->open();
      gate->wait();
      return 0;
    });
  });
  started->wait();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  EXPECT_THROW(media.run<int>(0.05, [ran](Deadline) { return int(*ran = true); }), MediaTimeout);
  gate->open();
  slow.join();
  EXPECT_EQ(media.run<int>(5, [](Deadline) { return 1; }), 1);  // runs after where the given-up call stood
  EXPECT_FALSE(*ran);
  EXPECT_EQ(media.hung_threads(), 0);
}

}  // namespace
