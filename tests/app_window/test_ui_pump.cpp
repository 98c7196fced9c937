#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app_window/tk_timer.h"
#include "app_window/ui_pump.h"
#include "support/fake_clock.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::with_interp;

namespace {

// Timers that only record what was asked; the test fires them.
class RecordingTimer : public UiTimer {
 public:
  std::string arm(long long ms, std::function<void()> fire) override {
    delays.push_back(ms);
    pending = std::move(fire);
    return "t" + std::to_string(delays.size());
  }
  void cancel(const std::string& handle) override {
    cancelled.push_back(handle);
    pending = nullptr;
  }
  void fire() {
    auto f = std::move(pending);
    pending = nullptr;
    if (f) f();
  }
  std::vector<long long> delays;
  std::vector<std::string> cancelled;
  std::function<void()> pending;
};

struct PumpRig {
  FakeClock clock;
  RecordingTimer timer;
  std::atomic<bool> closing{false};
  std::shared_ptr<UiQueue> queue = std::make_shared<UiQueue>();
  std::vector<std::string> reports;
  UiPump pump{queue, clock, timer, closing, [this](const std::string& t) { reports.push_back(t); }};
  UiPoster poster{queue};
};

}  // namespace

TEST(UiPump, ThousandCallsRunInOrderOverSlicedPasses) {
  PumpRig rig;
  std::vector<int> ran;
  for (int i = 0; i < 1000; ++i)
    rig.poster.post([&, i] {
      ran.push_back(i);
      rig.clock.advance(0.001);  // each call takes 1 ms
    });
  int passes = 0;
  rig.pump.pass();
  ++passes;
  EXPECT_EQ(rig.pump.last_count(), 31);  // the 31st call passes the 30 ms deadline
  while (!ran.empty() && ran.size() < 1000) {
    EXPECT_EQ(rig.timer.delays.back(), PUMP_BUSY_MS);
    rig.clock.advance(0.008);
    rig.timer.fire();
    ++passes;
  }
  ASSERT_EQ(ran.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ran[i], i);
  EXPECT_GT(passes, 30);
  EXPECT_EQ(rig.timer.delays.back(), PUMP_BUSY_MS);
}

TEST(UiPump, ReArmsWarmThenIdleAndTheNextCallRunsOnTheNextPass) {
  PumpRig rig;
  rig.poster.post([] {});
  rig.pump.pass();
  EXPECT_EQ(rig.timer.delays.back(), 8);
  rig.clock.advance(0.5);
  rig.timer.fire();
  EXPECT_EQ(rig.timer.delays.back(), 25);  // 0.5 s after the last call
  rig.clock.advance(1.0);
  rig.timer.fire();
  EXPECT_EQ(rig.timer.delays.back(), 90);  // 1.5 s without calls
  bool ran = false;
  rig.poster.post([&] { ran = true; });
  rig.clock.advance(0.09);
  rig.timer.fire();
  EXPECT_TRUE(ran);
  EXPECT_EQ(rig.timer.delays.back(), 8);
  EXPECT_DOUBLE_EQ(rig.pump.last_activity(), rig.clock.monotonic());
}

TEST(UiPump, OneSlowCallStillRunsAndAFailingCallIsReportedWhileTheNextRuns) {
  PumpRig rig;
  bool second = false;
  rig.poster.post([&] { rig.clock.advance(0.5); });  // far beyond the slice
  rig.poster.post([&] { second = true; });
  rig.pump.pass();
  EXPECT_EQ(rig.pump.last_count(), 1);
  EXPECT_FALSE(second);
  rig.timer.fire();
  EXPECT_TRUE(second);

  bool after = false;
  rig.poster.post([] { throw std::runtime_error("boom"); });
  rig.poster.post([&] { after = true; });
  rig.timer.fire();
  EXPECT_EQ(rig.reports, std::vector<std::string>{"boom"});
  EXPECT_TRUE(after);
  EXPECT_EQ(rig.pump.last_count(), 2);  // the same pass
}

TEST(UiPump, ClosingStopsThePumpAndCancelsItsJob) {
  PumpRig rig;
  rig.pump.pass();
  ASSERT_FALSE(rig.pump.job().empty());
  bool ran = false;
  rig.poster.post([&] { ran = true; });
  rig.closing = true;
  rig.timer.fire();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(rig.pump.job().empty());
  EXPECT_EQ(rig.timer.delays.size(), 1u);  // not re-armed

  PumpRig other;
  other.pump.pass();
  other.pump.stop();
  EXPECT_EQ(other.timer.cancelled, std::vector<std::string>{"t1"});
}

TEST(UiPump, WithAWakerAnIdlePumpSleepsUntilTheNextCall) {
  PumpRig rig;
  std::atomic<int> wakes{0};
  rig.queue->set_waker([&] { ++wakes; });
  rig.pump.pass();
  EXPECT_TRUE(rig.timer.delays.empty());  // nothing queued: no timer, no polling
  EXPECT_TRUE(rig.pump.job().empty());

  // The first call from another thread wakes the pump once; the ones
  // after it, before the pass, add no wakes.
  std::thread([&] {
    rig.poster.post([] {});
    rig.poster.post([] {});
  }).join();
  EXPECT_EQ(wakes, 1);
  rig.pump.wake();
  rig.pump.wake();  // a pass is pending already
  EXPECT_EQ(rig.timer.delays, std::vector<long long>{0});
  rig.timer.fire();
  EXPECT_EQ(rig.pump.last_count(), 2);
  EXPECT_EQ(rig.timer.delays.size(), 1u);  // drained: asleep at once, no pass to look
  EXPECT_TRUE(rig.pump.job().empty());
  rig.poster.post([] {});
  EXPECT_EQ(wakes, 2);

  // A call left over when the slice ends brings the next pass soon, without a wake.
  rig.poster.post([&] { rig.clock.advance(PUMP_SLICE_SEC * 2); });
  rig.poster.post([] {});
  rig.pump.wake();
  rig.timer.fire();
  EXPECT_EQ(rig.pump.last_count(), 2);
  EXPECT_EQ(rig.timer.delays.back(), PUMP_BUSY_MS);
  rig.timer.fire();
  EXPECT_EQ(rig.pump.last_count(), 1);
  EXPECT_EQ(rig.timer.delays.size(), 3u);  // drained: asleep
  EXPECT_EQ(wakes, 2);

  // A closed queue wakes nobody, and a closing pump arms nothing.
  rig.queue->close();
  rig.poster.post([] {});
  EXPECT_EQ(wakes, 2);
  rig.closing = true;
  rig.pump.wake();
  EXPECT_EQ(rig.timer.delays.size(), 3u);
}

TEST(UiPump, TheToolkitsWakerRunsTheSleepingPumpFromAnotherThread) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    FakeClock clock;
    TkTimer timer(tk);
    std::atomic<bool> closing{false};
    auto queue = std::make_shared<UiQueue>();
    UiPump pump(queue, clock, timer, closing, nullptr);
    TkWaker waker([&] { pump.wake(); });
    queue->set_waker(waker.waker());
    pump.pass();
    ASSERT_TRUE(pump.job().empty());  // asleep, with no timer to wake it
    std::thread([poster = UiPoster(queue), &tk] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      poster.post([&tk] { tk.call({"destroy", "."}); });
    }).detach();
    // Only the wake ends this loop, unless the guard has to.
    bool guarded = false;
    auto guard = tk.after(20000, [&] {
      guarded = true;
      tk.call({"destroy", "."});
    });
    tk.run_until_closed();
    EXPECT_FALSE(guarded);
    tk.cancel_after(guard);
    queue->close();
  });
}

TEST(UiPump, APostAfterTheQueueIsClosedOrGoneIsDropped) {
  auto queue = std::make_shared<UiQueue>();
  UiPoster poster(queue);
  EXPECT_TRUE(poster.post([] {}));
  queue->close();
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_FALSE(poster.post([] {}));
  queue.reset();
  EXPECT_FALSE(poster.post([] {}));
  EXPECT_FALSE(UiPoster().post([] {}));
}

namespace {

// Runs the pump by hand until `done` holds or the real-time guard ends.
void drain_until(PumpRig& rig, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) {
    rig.pump.pass();
    std::this_thread::yield();
  }
}

}  // namespace

TEST(RunBg, ResultsFailuresAndReportsComeBackOnThePump) {
  PumpRig rig;
  WorkerPool pool(4, "pelbo-ui");
  auto report = [&](const std::string& t) { rig.reports.push_back("report: " + t); };
  std::optional<int> done;
  run_bg<int>(pool, rig.poster, rig.closing, [] { return 42; }, [&](int r) { done = r; }, {}, report);
  drain_until(rig, [&] { return done.has_value(); });
  EXPECT_EQ(done, 42);

  // A failure with on_error goes there and nothing is reported.
  std::string caught;
  run_bg<int>(
      pool, rig.poster, rig.closing, []() -> int { throw std::runtime_error("disk gone"); }, {},
      [&](std::exception_ptr e) { caught = failure_text(e); }, report);
  drain_until(rig, [&] { return !caught.empty(); });
  EXPECT_EQ(caught, "disk gone");
  EXPECT_TRUE(rig.reports.empty());

  // Without on_error the failure's text is reported.
  run_bg(pool, rig.poster, rig.closing, [] { throw std::runtime_error("no route"); }, {}, {}, report);
  drain_until(rig, [&] { return !rig.reports.empty(); });
  EXPECT_EQ(rig.reports, std::vector<std::string>{"report: no route"});

  // Closing, or a shut pool: nothing runs.
  std::atomic<bool> ran{false};
  rig.closing = true;
  run_bg(pool, rig.poster, rig.closing, [&] { ran = true; }, {}, {}, report);
  rig.closing = false;
  pool.shutdown();
  EXPECT_FALSE(pool.submit([&] { ran = true; }));
  run_bg(pool, rig.poster, rig.closing, [&] { ran = true; }, {}, {}, report);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load());
}

TEST(RunBg, ShuttingThePoolCancelsQueuedTasksWithoutWaitingForRunningOnes) {
  WorkerPool pool(1, "pelbo-ui");
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> started;
  std::atomic<bool> second{false};
  pool.submit([&, gate] {
    started.set_value();
    gate.wait();
  });
  pool.submit([&] { second = true; });
  started.get_future().wait();
  pool.shutdown();  // returns while the first task still runs
  release.set_value();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(second.load());
}

TEST(RunBg, ATaskEndingAfterItsWindowIsGoneTouchesNothing) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> finished, running;
  std::atomic<int> handled{0};
  std::weak_ptr<UiQueue> queue;
  // Dropped with the task, after its post.
  std::shared_ptr<void> sentinel(nullptr, [&](void*) { finished.set_value(); });
  {
    PumpRig rig;  // the window: its queue, pump and fields
    queue = rig.queue;
    auto field = std::make_unique<int>(0);
    WorkerPool pool(4, "pelbo-ui");
    run_bg<int>(
        pool, rig.poster, rig.closing,
        [gate, sentinel, &running] {
          running.set_value();
          gate.wait();
          return 7;
        },
        [f = field.get(), &handled](int r) {
          ++handled;
          *f = r;
        },
        [&handled](std::exception_ptr) { ++handled; }, [&handled](const std::string&) { ++handled; });
    sentinel.reset();
    running.get_future().wait();  // under way, so the pool's shutdown cannot drop it
    rig.closing = true;
    pool.shutdown();
  }  // the window, its field and its pool are gone while the task runs
  // The running task holds nothing of the window: its queue is gone with it.
  EXPECT_TRUE(queue.expired());
  release.set_value();
  finished.get_future().wait();
  // The result found no queue to land in: no handler ran, none will.
  EXPECT_EQ(handled.load(), 0);
}
