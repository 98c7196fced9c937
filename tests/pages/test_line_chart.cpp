#include <gtest/gtest.h>

#include <algorithm>

#include "app_window/pages/line_chart.h"
#include "app_window/toolkit.h"

using namespace pelbo;

namespace {

ChartOptions cpu_chart(double y_max = 100.0) {
  ChartOptions o;
  o.series = {{"cpu", CYAN}, {"ram", PURPLE}};
  o.y_max = y_max;
  return o;
}

// The box of pixels where two pictures of one size differ: {x0, y0, x1, y1},
// or all -1 when they are the same.
std::array<int, 4> difference(const RgbaImage& a, const RgbaImage& b) {
  std::array<int, 4> box{-1, -1, -1, -1};
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y))) {
        if (box[0] < 0) box = {x, y, x, y};
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
      }
  return box;
}

}  // namespace

TEST(LineChart, SpanLabelFollowsTheHeartbeat) {
  EXPECT_EQ(chart_span_label(2), "2 min ago");
  EXPECT_EQ(chart_span_label(1), "59s ago");
  EXPECT_EQ(chart_span_label(1.5), "88s ago");
}

TEST(LineChart, PushSeedAndAutomaticScale) {
  LineChartModel chart(cpu_chart(0));
  EXPECT_EQ(chart._scale_max(), 8);  // no points: the floor
  chart.push(Json{{"cpu", 0}, {"ram", "0"}});
  EXPECT_EQ(chart._scale_max(), 8);
  chart.push(Json{{"cpu", 100}, {"ram", "busy"}});
  EXPECT_EQ(chart._scale_max(), 125);
  EXPECT_EQ(chart.points("ram"), (Series{0.0, std::nullopt}));  // numeric text counts, other text is a gap
  for (int i = 0; i < 70; ++i) chart.push(Json{{"cpu", i}});
  EXPECT_EQ(chart.points("cpu").size(), 60u);
  EXPECT_EQ(chart.points("cpu").back(), 69);
  EXPECT_EQ(chart.points("ram").back(), std::nullopt);  // a missing key is a gap

  LineChartModel seeded(cpu_chart());
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back(i);
  seeded.seed("cpu", hundred);
  EXPECT_EQ(seeded.points("cpu").size(), 60u);
  EXPECT_EQ(seeded.points("cpu").front(), 40);
  seeded.seed("nope", hundred);  // not a series of the chart
  EXPECT_TRUE(seeded.points("nope").empty());
  // A seed no longer than the live points changes nothing.
  for (int i = 0; i < 3; ++i) seeded.push(Json{{"ram", 50}});
  seeded.seed("ram", Json::array({1, 2, 3}));
  EXPECT_EQ(seeded.points("ram"), (Series{50.0, 50.0, 50.0}));
  seeded.seed("ram", Json::array({1, 2, 3, 4}));
  EXPECT_EQ(seeded.points("ram"), (Series{1.0, 2.0, 3.0, 4.0}));
}

TEST(LineChart, RunsSplitAtGapsAndTheNewestPointSitsAtTheRight) {
  const Series s{10.0, std::nullopt, 20.0, 30.0, std::nullopt, 40.0};
  auto runs = chart_runs(s, 590, 10, 100, 2, 100);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].size(), 1u);
  EXPECT_EQ(runs[1].size(), 2u);
  EXPECT_EQ(runs[2][0].first, 590);  // the newest at the usable width
  EXPECT_EQ(runs[0][0].first, 590 - 5 * 10);
  EXPECT_EQ(runs[2][0].second, 100 - 2 - 0.4 * 96);
  EXPECT_EQ(chart_runs(Series{150.0}, 590, 10, 100, 2, 100)[0][0].second, 2);  // held to the top
}

TEST(LineChart, GapsDrawTheGridAloneOrOnlyTheDot) {
  LineChartModel empty(cpu_chart());
  auto grid = empty.render(400, 150);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->image.width, 400 - 38 - 4);
  EXPECT_EQ(grid->image.height, 150 - 8 - 18);
  EXPECT_EQ(grid->values, (std::array<std::string, 3>{"100%", "50%", "0%"}));

  LineChartModel gaps(cpu_chart());
  for (int i = 0; i < 20; ++i) gaps.push(Json::object());
  EXPECT_EQ(difference(gaps.render(400, 150)->image, grid->image)[0], -1);

  LineChartModel alternating(cpu_chart());
  for (int i = 0; i < 21; ++i) alternating.push(i % 2 ? Json::object() : Json{{"cpu", 50}});
  auto box = difference(alternating.render(400, 150)->image, grid->image);
  ASSERT_GE(box[0], 0);
  // Only the dot at the right edge, about 6 px across.
  EXPECT_GT(box[0], grid->image.width - 10);
  EXPECT_LT(box[3] - box[1], 10);

  // A steady line shows in its colour across the plot.
  LineChartModel line(cpu_chart());
  for (int i = 0; i < 60; ++i) line.push(Json{{"cpu", 50}});
  auto f = line.render(400, 150);
  const uint8_t* p = f->image.at(f->image.width / 2, (f->image.height - 1) / 2);
  EXPECT_NEAR(p[1], _rgb(CYAN).g, 40);
  EXPECT_NEAR(p[2], _rgb(CYAN).b, 40);

  EXPECT_FALSE(line.render(38 + 4 + 23, 150));  // too small: the last picture stays
  EXPECT_FALSE(line.render(400, 8 + 18 + 15));
}

TEST(LineChart, EachFrameHasTheBytesOfTheSamePointsDrawnAfresh) {
  // A chart that keeps drawing as points come (restoring and comparing only
  // the rows its shapes reach) against a new chart drawing the same points
  // once: peaks that rise and fall, gaps, a scale that follows the peak.
  for (double y_max : {100.0, 0.0}) {
    LineChartModel kept(cpu_chart(y_max));
    std::vector<Json> pushed;
    uint32_t seed = 7;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / (1 << 24);
    };
    for (int i = 0; i < 70; ++i) {
      Json point = Json::object();
      if (i % 17 != 5) point["cpu"] = i % 23 < 3 ? 95 * next() : 30 * next();
      if (i % 29 != 11) point["ram"] = 40 + 10 * next();
      kept.push(point);
      pushed.push_back(point);
      const auto frame = kept.render(300, 120);
      ASSERT_TRUE(frame);
      LineChartModel fresh(cpu_chart(y_max));
      for (const Json& p : pushed) fresh.push(p);
      const auto whole = fresh.render(300, 120);
      ASSERT_TRUE(whole);
      ASSERT_EQ(difference(frame->image, whole->image)[0], -1) << "point " << i << " scale " << y_max;
    }
  }
}
