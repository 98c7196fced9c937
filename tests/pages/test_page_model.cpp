#include <gtest/gtest.h>

#include "app_window/pages/page_model.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

TEST(PageModel, OneShotDebouncesThrottlesAndCancels) {
  FakeClock clock;
  FakeUiTimer timer(clock);
  int fired = 0;
  {
    OneShot shot(timer);
    // A debounce: every restart pushes the call back; it fires once.
    shot.restart(250, [&] { ++fired; });
    timer.advance(0.2);
    shot.restart(250, [&] { ++fired; });
    timer.advance(0.2);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(shot.pending());
    timer.advance(0.05);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(shot.pending());
    EXPECT_EQ(timer.pending(), 0u);

    // A throttle: a second start while one is pending changes nothing.
    EXPECT_TRUE(shot.start_if_idle(100, [&] { fired += 10; }));
    EXPECT_FALSE(shot.start_if_idle(100, [&] { fired += 100; }));
    timer.advance(0.1);
    EXPECT_EQ(fired, 11);

    // A call re-armed from its own firing stays pending.
    shot.restart(10, [&] { shot.restart(10, [&] { ++fired; }); });
    timer.advance(0.01);
    EXPECT_TRUE(shot.pending());
    shot.cancel();
    timer.advance(1);
    EXPECT_EQ(fired, 11);

    shot.restart(500, [&] { ++fired; });
  }
  // Leaving scope cancels.
  EXPECT_EQ(timer.pending(), 0u);
  timer.advance(1);
  EXPECT_EQ(fired, 11);
}

TEST(PageModel, TextCacheWritesOnlyChanges) {
  TextCache cache;
  EXPECT_TRUE(cache.put("cpu", "12%"));
  EXPECT_FALSE(cache.put("cpu", "12%"));
  EXPECT_TRUE(cache.put("ram", "12%"));
  EXPECT_TRUE(cache.put("cpu", "13%"));
  EXPECT_EQ(*cache.get("cpu"), "13%");
  cache.drop("cpu");
  EXPECT_EQ(cache.get("cpu"), nullptr);
  EXPECT_TRUE(cache.put("cpu", "13%"));
}
