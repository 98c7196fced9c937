#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app_window/pages/ring_gauge.h"
#include "app_window/toolkit.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

namespace {

struct GaugeRig {
  FakeClock clock;
  FakeUiTimer timer{clock};
  RgbaImage frame;
  std::vector<std::string> texts;
  RingGaugeModel gauge{timer, {[this](const std::string& item, const std::string& t) { texts.push_back(item + "=" + t); },
                               nullptr, [this](const RgbaImage& f, const PixelRect&) { frame = f; }}};

  // The colour of the frame on the stroke's centre line at `degrees`.
  Rgb at(double degrees) const {
    const RingGeometry r = ring_geometry(gauge.size());
    const double a = degrees * std::numbers::pi / 180, c = r.center / 3, rad = r.radius / 3;
    const uint8_t* p = frame.at(static_cast<int>(c + rad * std::cos(a)), static_cast<int>(c + rad * std::sin(a)));
    return {p[0], p[1], p[2]};
  }
};

bool near(Rgb got, const char* want) {
  const Rgb w = _rgb(want);
  return std::abs(got.r - w.r) <= 6 && std::abs(got.g - w.g) <= 6 && std::abs(got.b - w.b) <= 6;
}

}  // namespace

TEST(RingGauge, LayoutAndRingGeometry) {
  EXPECT_FALSE(gauge_layout(29, 200));
  EXPECT_FALSE(gauge_layout(200, 29));
  auto g = gauge_layout(200, 158);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size, 112);  // 158 - 24 - 20 - 2
  EXPECT_EQ(g->cy, 24 + 56);
  EXPECT_EQ(g->foot_y, 24 + 112 + 6);  // below the ring, above height - 9
  EXPECT_EQ(gauge_layout(40, 40)->size, 56);  // never below 56
  const RingGeometry r = ring_geometry(112);
  EXPECT_EQ(r.big, 336);
  EXPECT_EQ(r.thickness, 30);  // 0.085 x 112 to 10, x 3
  EXPECT_EQ(r.radius, 168 - 15 - 3);
  EXPECT_EQ(ring_geometry(40).thickness, 18);  // at least 6
}

TEST(RingGauge, ArcTrackAndClampedValues) {
  GaugeRig rig;
  rig.gauge.layout(200, 158);
  ASSERT_EQ(rig.frame.width, 112);
  EXPECT_TRUE(near(rig.at(180), BORDER));  // the bare track before any reading
  EXPECT_TRUE(near(rig.at(90), CARD));     // the gap at the bottom

  rig.gauge.set(50, CYAN, "50%");
  EXPECT_TRUE(near(rig.at(180), CYAN));
  EXPECT_TRUE(near(rig.at(0), BORDER));
  EXPECT_TRUE(near(rig.at(269), CYAN));   // the round end passes the end angle a little
  EXPECT_TRUE(near(rig.at(300), BORDER));

  rig.gauge.set(150, CYAN, "150%");
  EXPECT_TRUE(near(rig.at(44), CYAN));  // the full ring's end, lower right
  EXPECT_TRUE(near(rig.at(90), CARD));
  rig.gauge.set(-5, CYAN, "-5%");
  EXPECT_TRUE(near(rig.at(180), BORDER));
  EXPECT_TRUE(near(rig.at(136), BORDER));
  rig.gauge.set(0.4, CYAN, "0%");  // below 0.5: no arc
  EXPECT_TRUE(near(rig.at(136), BORDER));
}

TEST(RingGauge, ColourChangeAndLostReadingDrawAtOnce) {
  GaugeRig rig;
  rig.gauge.layout(200, 158);
  rig.gauge.set(50, CYAN, "50%");
  const int frames = rig.gauge.frames();
  rig.gauge.set(50, CYAN, "50%");  // nothing new
  EXPECT_EQ(rig.gauge.frames(), frames);
  rig.gauge.set(50, RED, "50%", "", "", true);  // a colour alone: at once, no easing
  EXPECT_EQ(rig.gauge.frames(), frames + 1);
  EXPECT_TRUE(near(rig.at(180), RED));
  EXPECT_FALSE(rig.gauge.easing());

  // Losing the reading removes the arc at once, animated or not; the
  // shown value runs down to 0 meanwhile, and a returning reading eases in
  // from there.
  rig.gauge.set(std::nullopt, CYAN, "\u2014", "", "", true);
  EXPECT_TRUE(near(rig.at(180), BORDER));
  rig.timer.advance(1);
  EXPECT_EQ(rig.gauge.shown(), 0);
  rig.gauge.set(80, CYAN, "80%", "", "", true);
  EXPECT_NEAR(rig.gauge.shown(), 0.42 * 80, 1e-9);
}

TEST(RingGauge, EasingTakesTenFramesAndSmallStepsJump) {
  GaugeRig rig;
  rig.gauge.layout(200, 158);
  const int start = rig.gauge.frames();
  rig.gauge.set(100, CYAN, "100%", "", "", true);
  EXPECT_TRUE(rig.gauge.easing());
  rig.gauge.set(100, CYAN, "100%", "", "", true);  // a running easing goes on
  while (rig.gauge.easing()) rig.timer.advance(0.033);
  EXPECT_EQ(rig.gauge.shown(), 100);
  EXPECT_EQ(rig.gauge.frames() - start, 10);
  for (long long ms : rig.timer.armed()) EXPECT_EQ(ms, 33);

  rig.gauge.set(99.5, CYAN, "100%", "", "", true);  // under 0.8: one jump
  EXPECT_FALSE(rig.gauge.easing());
  EXPECT_EQ(rig.gauge.shown(), 99.5);
  rig.gauge.set(10, CYAN, "10%", "", "", true);
  rig.gauge.set(10, CYAN, "10%");  // a set without easing stops it
  EXPECT_FALSE(rig.gauge.easing());
  EXPECT_EQ(rig.gauge.shown(), 10);
}

TEST(RingGauge, AnUnlaidGaugeStoresTheTargetAndDrawsAtItsFirstLayout) {
  GaugeRig rig;
  rig.gauge.set(70, CYAN, "70%", "2.40 GHz", "", true);
  EXPECT_FALSE(rig.gauge.easing());
  EXPECT_EQ(rig.timer.pending(), 0u);
  EXPECT_EQ(rig.gauge.shown(), 70);
  EXPECT_TRUE(rig.frame.empty());
  rig.gauge.layout(200, 158);
  EXPECT_TRUE(near(rig.at(180), CYAN));
  // Texts change only when they differ; the foot started empty.
  EXPECT_EQ(rig.texts, (std::vector<std::string>{"value=70%", "sub=2.40 GHz"}));
  rig.gauge.set(70, CYAN, "70%", "2.40 GHz", "");
  EXPECT_EQ(rig.texts.size(), 2u);
}

TEST(RingGauge, NotShownItKeepsTheLatestReadingAndDrawsItOnceWhenShown) {
  GaugeRig rig;
  rig.gauge.layout(200, 158);
  rig.gauge.set(50, CYAN, "50%");
  const int frames = rig.gauge.frames();

  rig.gauge.show(false);
  rig.gauge.set(70, CYAN, "70%", "", "", true);  // no easing for nobody
  rig.gauge.set(80, RED, "80%", "", "", true);
  rig.gauge.layout(200, 158);
  EXPECT_FALSE(rig.gauge.easing());
  EXPECT_EQ(rig.gauge.frames(), frames);
  EXPECT_EQ(rig.gauge.shown(), 80);
  EXPECT_TRUE(near(rig.at(315), BORDER));  // still the old picture

  rig.gauge.show(true);  // one picture, the current one
  EXPECT_EQ(rig.gauge.frames(), frames + 1);
  EXPECT_TRUE(near(rig.at(315), RED));
  rig.gauge.show(true);
  rig.gauge.layout(200, 158);  // nothing new to show
  EXPECT_EQ(rig.gauge.frames(), frames + 1);

  // Hidden while easing: the easing ends where it was heading.
  rig.gauge.set(10, RED, "10%", "", "", true);
  ASSERT_TRUE(rig.gauge.easing());
  rig.gauge.show(false);
  EXPECT_FALSE(rig.gauge.easing());
  EXPECT_EQ(rig.gauge.shown(), 10);
  EXPECT_EQ(rig.timer.pending(), 0u);
}
