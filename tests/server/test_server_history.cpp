// The History tab's pure rules as tables: the y scale, where the lines
// break, the statistics line, the plot's labels per range, the read-out's
// reach and text, and the tab's reads (the newest wins) with their texts.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

#include "app_window/hub_json.h"
#include "app_window/server/server_history.h"
#include "support/temp_dir.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

// Times in UTC with the C locale's names, for one test.
class HistoryInUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    tz_.emplace("TZ", "UTC0");
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
    saved_locale_ = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
  }
  void TearDown() override {
    tz_.reset();
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
    std::setlocale(LC_TIME, saved_locale_.c_str());
  }
  // Saturday 19 September 2026, 10:00 UTC.
  static constexpr double T = 1789812000;

 private:
  std::optional<testing::ScopedEnv> tz_;
  std::string saved_locale_;
};

Json series_every(double step, int count, double from = 0) {
  Json points = Json::array();
  for (int i = 0; i < count; ++i) points.push_back(Json{{"t", from + i * step}, {"cpu", 10.0 + i}, {"ram", 50.0}});
  return points;
}

std::vector<size_t> run_sizes(const HistoryPairs& pairs) {
  std::vector<size_t> sizes;
  for (const auto& run : history_segments(pairs, history_gap([&] {
         std::vector<double> t;
         for (const auto& p : pairs) t.push_back(p.first);
         return t;
       }())))
    sizes.push_back(run.size());
  return sizes;
}

TEST(ServerHistory, NiceCeilingAndTheAutomaticScale) {
  const std::pair<double, double> cases[] = {{3, 5}, {2.2, 2.5}, {0.03, 0.05}, {100, 100}, {0, 1}, {-4, 1}, {7, 10}};
  for (const auto& [v, want] : cases) EXPECT_DOUBLE_EQ(nice_ceiling(v), want) << v;

  HistoryChartModel net({{"rx_kbps", "↓", CYAN}, {"tx_kbps", "↑", SOFT_PURPLE}}, [](double v) { return fmt_kbit(v); },
                        0.0);
  EXPECT_DOUBLE_EQ(net._ymax(), 10);  // no points: at least 10
  net.set_data(Json::array({Json{{"t", 60}, {"rx_kbps", 850}, {"tx_kbps", 20}}}), 24);
  const auto g = net.plot(600, 140, 1.0);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->ymax, 1000);
  EXPECT_EQ(net.value_labels(*g), (std::array<std::string, 3>{"1.0 Mbit/s", "500 kbit/s", "0 kbit/s"}));
  net.set_data(Json::array(), 24);
  EXPECT_EQ(net.value_labels(*net.plot(600, 140, 1.0)), (std::array<std::string, 3>{"10 kbit/s", "5.0 kbit/s", "0 kbit/s"}));
  EXPECT_TRUE(net.time_labels(*net.plot(600, 140, 1.0), 1.0).empty());
  // Too small a canvas draws nothing.
  EXPECT_FALSE(net.plot(90, 140, 1.0));
  EXPECT_FALSE(net.plot(600, 40, 1.0));
}

TEST(ServerHistory, GapsAndRuns) {
  // Every 60 s with a 10-minute hole: two runs.
  Json points = series_every(60, 10);
  for (const Json& p : series_every(60, 10, 60 * 20)) points.push_back(p);
  EXPECT_DOUBLE_EQ(history_gap({0, 60, 120, 180}), 180);
  EXPECT_EQ(run_sizes(history_values(points, "cpu")), (std::vector<size_t>{10, 10}));
  // A lone sample between two holes is a run of one (drawn as a dot).
  Json lone = series_every(60, 5);
  lone.push_back(Json{{"t", 60 * 15}, {"cpu", 3}});
  for (const Json& p : series_every(60, 5, 60 * 30)) lone.push_back(p);
  EXPECT_EQ(run_sizes(history_values(lone, "cpu")), (std::vector<size_t>{5, 1, 5}));
  // 7 days at 42-minute steps: 2 h joins, 2 h 10 min breaks.
  std::vector<double> week;
  for (int i = 0; i < 240; ++i) week.push_back(i * 2520.0);
  EXPECT_DOUBLE_EQ(history_gap(week), 3 * 2520.0);
  const HistoryPairs joined = {{0, 1.0}, {2520, 1.0}, {2520 + 7200, 1.0}, {5040 + 7200, 1.0}};
  EXPECT_EQ(history_segments(joined, 7560).size(), 1u);
  const HistoryPairs broken = {{0, 1.0}, {2520, 1.0}, {2520 + 7800, 1.0}, {5040 + 7800, 1.0}};
  EXPECT_EQ(history_segments(broken, 7560).size(), 2u);
  // A null cpu splits only the cpu line; a negative value is 0; a point
  // without a numeric time is left out; equal times keep their order.
  Json mixed = series_every(60, 6);
  mixed[3]["cpu"] = nullptr;
  mixed[4]["cpu"] = -5;
  mixed.push_back(Json{{"t", "soon"}, {"cpu", 1}});
  EXPECT_EQ(run_sizes(history_values(mixed, "cpu")), (std::vector<size_t>{3, 2}));
  EXPECT_EQ(run_sizes(history_values(mixed, "ram")), (std::vector<size_t>{6}));
  EXPECT_EQ(history_values(mixed, "cpu")[4].second, 0.0);
  EXPECT_EQ(history_values(mixed, "cpu").size(), 6u);
  EXPECT_EQ(history_values(Json::array({Json{{"t", 5}, {"cpu", 1}}, Json{{"t", 5}, {"cpu", 2}}, Json{{"t", 1}}}), "cpu"),
            (HistoryPairs{{1, std::nullopt}, {5, 1.0}, {5, 2.0}}));
}

TEST(ServerHistory, StatisticsLine) {
  EXPECT_EQ(history_stats_text({{0, 10.0}, {60, std::nullopt}, {120, 30.0}}, fmt_pct), "min 10%  ·  avg 20%  ·  max 30%");
  EXPECT_EQ(history_stats_text({{0, std::nullopt}}, fmt_pct), "");
  HistoryModel m;
  m.points = Json::array({Json{{"t", 0}, {"rx_kbps", 100}}, Json{{"t", 60}, {"rx_kbps", nullptr}}});
  const ValueFormat kbit = [](double v) { return fmt_kbit(v); };
  EXPECT_EQ(m.now_text("rx_kbps", "↓ ", kbit), "↓ 100 kbit/s");
  EXPECT_EQ(m.now_text("tx_kbps", "↑ ", kbit), "↑ —");
  EXPECT_EQ(m.stats_text("rx_kbps", "↓ ", kbit), "↓ min 100 kbit/s  ·  avg 100 kbit/s  ·  max 100 kbit/s");
  EXPECT_EQ(m.stats_text("tx_kbps", "↑ ", kbit), "");
}

TEST_F(HistoryInUtc, TimeLabelsPerRangeAndTheWindow) {
  HistoryChartModel cpu({{"cpu", "CPU", CYAN}}, fmt_pct);
  // An hour of samples under each range: the window is the whole range
  // ending at the newest sample.
  const Json hour = series_every(60, 61, T - 3600);
  const std::pair<double, std::vector<std::string>> cases[] = {
      {1, {"09:00", "09:20", "09:40", "10:00"}},
      {6, {"04:00", "06:00", "08:00", "10:00"}},
      {24, {"10:00", "18:00", "02:00", "10:00"}},
      {30, {"Fri 04:00", "Fri 14:00", "Sat 00:00", "Sat 10:00"}},
      {168, {"Sat 12 Sep", "Mon 14 Sep", "Thu 17 Sep", "Sat 19 Sep"}},
  };
  for (const auto& [hours, want] : cases) {
    cpu.set_data(hour, hours);
    const auto g = cpu.plot(658, 148, 1.0);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->span, hours * 3600) << hours;
    std::vector<std::string> got;
    for (const auto& l : cpu.time_labels(*g, 1.0)) got.push_back(l.text);
    EXPECT_EQ(got, want) << hours;
  }
  // Under 7 d the hour sits at the right edge.
  const auto g = cpu.plot(658, 148, 1.0);
  EXPECT_DOUBLE_EQ(g->x(T), 58 + 590);
  EXPECT_GT(g->x(T - 3600), 58 + 590 * 0.99);
  EXPECT_DOUBLE_EQ(g->y(150), 8);    // held to the top
  EXPECT_DOUBLE_EQ(g->y(-3), 128);   // and to the bottom
}

TEST_F(HistoryInUtc, TheReadOutsReachAndText) {
  HistoryChartModel net({{"rx_kbps", "↓", CYAN}, {"tx_kbps", "↑", SOFT_PURPLE}}, [](double v) { return fmt_kbit(v); },
                        0.0);
  Json points = Json::array({Json{{"t", T - 120}, {"rx_kbps", 1500}, {"tx_kbps", -2}},
                             Json{{"t", T}, {"rx_kbps", 9.5}}});
  net.set_data(points, 1);
  const auto g = *net.plot(658, 148, 1.0);
  EXPECT_EQ(net.nearest(g, g.x(T - 100)), 0u);
  EXPECT_EQ(net.nearest(g, g.x(T - 60)), 0u);  // a tie takes the earlier
  EXPECT_EQ(net.hover_text(0), "09:58  ·  ↓ 1.5 Mbit/s  ·  ↑ 0 kbit/s");
  EXPECT_EQ(net.hover_text(1), "10:00  ·  ↓ 9.5 kbit/s  ·  ↑ —");
  // More than three typical steps (and six pixels' worth) away: none.
  EXPECT_FALSE(net.nearest(g, g.x(T - 120 - 370)));
  EXPECT_TRUE(net.nearest(g, g.x(T - 120 - 350)));
  EXPECT_FALSE(net.nearest(g, g.left - 1));
  net.set_data(points, 30);
  EXPECT_EQ(net.hover_text(1), "Sat 10:00  ·  ↓ 9.5 kbit/s  ·  ↑ —");
}

TEST(ServerHistory, ReadsTheNewestWins) {
  HistoryModel m;
  EXPECT_EQ(m.empty_text(), "Loading…");
  EXPECT_EQ(m.status(100).first, "");
  const auto a = m.begin(10);
  EXPECT_EQ(a.path, "/api/v1/server/history?hours=24&points=240");
  EXPECT_EQ(m.status(100), (std::pair<std::string, std::string>{"Loading…", DIM}));
  // The range changes to 7 d while the 24 h read is out: its answer is dropped.
  m.hours = *HistoryModel::range_hours("7 d");
  const auto b = m.begin(11);
  EXPECT_EQ(b.path, "/api/v1/server/history?hours=168&points=240");
  EXPECT_FALSE(m.done(a.seq, a.hours, Json{{"points", series_every(60, 3)}}, nullptr, 1000));
  EXPECT_TRUE(m.busy);
  EXPECT_TRUE(m.done(b.seq, b.hours, Json{{"points", Json::array({Json{{"t", 5}}, 7})}}, nullptr, 1000));
  EXPECT_FALSE(m.busy);
  EXPECT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.shown_hours, 168);
  EXPECT_EQ(m.status(1000 + 120).first, "Updated 2m ago · re-read every minute");
  // Failures keep the points and word the reason.
  const auto c = m.begin(12);
  EXPECT_TRUE(m.done(c.seq, c.hours, std::nullopt, std::make_exception_ptr(HubError("Not found.", 404)), 2000));
  EXPECT_EQ(m.status(2000), (std::pair<std::string, std::string>{HISTORY_404, SOFT_RED}));
  EXPECT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.empty_text(), "");
  m.points = Json::array();
  EXPECT_EQ(m.empty_text(), HISTORY_404);
  const std::pair<std::exception_ptr, std::string> errors[] = {
      {std::make_exception_ptr(HubError("The hub is busy.", 500)), "The hub is busy."},
      {std::make_exception_ptr(std::runtime_error("boom")), "Couldn't read the history: boom"},
      {nullptr, "The hub sent an unexpected answer."},
  };
  for (const auto& [e, want] : errors) {
    const auto r = m.begin(13);
    m.done(r.seq, r.hours, e ? std::nullopt : std::optional<Json>(Json::array()), e, 3000);
    EXPECT_EQ(m.error, want);
  }
  const auto r = m.begin(13);
  m.done(r.seq, r.hours, std::nullopt, std::make_exception_ptr(HubError(std::string(100, 'x'), 500)), 3000);
  EXPECT_EQ(m.status(3000).first, std::string(69, 'x') + "…");
  const auto ok = m.begin(14);
  m.done(ok.seq, ok.hours, Json::object(), nullptr, 4000);
  EXPECT_EQ(m.empty_text(), "No history yet — the hub records a sample every minute.");
}

}  // namespace
}  // namespace pelbo
