#include <gtest/gtest.h>

#include "app_window/pages/overview_model.h"
#include "app_window/toolkit.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

namespace {

struct OverviewRig {
  FakeClock clock;
  FakeUiTimer timer{clock};
  std::map<std::string, std::string> labels;
  std::map<std::string, GaugeReading> gauges;
  std::vector<std::string> writes;
  OverviewModel model{PageEnv{clock, timer},
                      {[this](const std::string& k, const std::string& t) {
                         labels[k] = t;
                         writes.push_back(k);
                       },
                       [this](const std::string& n, const GaugeReading& g, bool) { gauges[n] = g; }, nullptr, nullptr},
                      {},
                      2.0};
  void take(const Json& record) {
    model.update_telemetry(record);
    model.refresh(true, {}, "12:00:00");
  }
};

}  // namespace

TEST(OverviewModel, ACpuReadingOfZeroRepeatsTheLastInACopy) {
  OverviewRig rig;
  rig.take({{"cpu_pct", 0}, {"ram_pct", 40}});
  EXPECT_EQ(rig.gauges["cpu"].value, "\u2014");  // the first record's 0: no reading and a gap
  EXPECT_EQ(rig.labels["legend_cpu"], "CPU \u2014");
  const Json given = {{"cpu_pct", 31.4}, {"ram_pct", 41}};
  rig.take(given);
  const Json zero = {{"cpu_pct", 0.0}, {"ram_pct", 42}};
  rig.take(zero);
  EXPECT_EQ(rig.gauges["cpu"].value, "31%");
  EXPECT_EQ(rig.labels["legend_cpu"], "CPU 31%");
  EXPECT_EQ(rig.model.record()["cpu_pct"], 31.4);
  EXPECT_EQ(zero["cpu_pct"], 0.0);  // the given record stays as it was
  EXPECT_EQ(rig.model.performance.points("cpu"), (Series{std::nullopt, 31.4, 31.4}));
  EXPECT_EQ(rig.model.performance.points("ram"), (Series{40.0, 41.0, 42.0}));
}

TEST(OverviewModel, GaugeTables) {
  struct Case {
    Json record;
    GaugeReading want;
  };
  const Case battery[] = {
      {Json::object(), {std::nullopt, GREEN, "AC", "No battery", "Desktop power"}},
      {{{"battery_pct", 14}, {"is_charging", false}}, {14.0, RED, "14%", "On battery", "Estimating\u2026"}},
      {{{"battery_pct", 15}, {"battery_secs_left", 5400}}, {15.0, AMBER, "15%", "On battery", "1h 30m left"}},
      {{{"battery_pct", 29}, {"battery_secs_left", 0}}, {29.0, AMBER, "29%", "On battery", "Estimating\u2026"}},
      {{{"battery_pct", 30}}, {30.0, GREEN, "30%", "On battery", "Estimating\u2026"}},
      {{{"battery_pct", 5}, {"is_charging", true}}, {5.0, GREEN, "5%", "Charging", "Plugged in"}},
      {{{"battery_pct", 99}, {"is_charging", true}}, {99.0, GREEN, "99%", "Charging", "Fully charged"}},
  };
  for (const Case& c : battery) EXPECT_EQ(battery_gauge(c.record), c.want) << c.record.dump();

  EXPECT_EQ(cpu_gauge({{"cpu_pct", 69.6}, {"cpu_freq_mhz", 2400}, {"top_processes", {{{"name", "chrome-renderer-helper"}, {"cpu", 12.6}}}}}),
            (GaugeReading{69.6, CYAN, "70%", "2.40 GHz", "chrome-renderer\u2026 \u00b7 13%"}));
  EXPECT_EQ(cpu_gauge({{"cpu_pct", 70}, {"cpu_freq_mhz", 0}}).color, AMBER);
  EXPECT_EQ(cpu_gauge({{"cpu_pct", 90}, {"top_processes", {{{"name", ""}}}}}), (GaugeReading{90.0, RED, "90%", "", ""}));
  EXPECT_EQ(cpu_gauge({{"cpu_pct", "busy"}}), (GaugeReading{std::nullopt, CYAN, "\u2014", "", ""}));
  EXPECT_EQ(memory_gauge({{"ram_pct", 81}, {"ram_used_gb", 12.9}, {"ram_total_gb", 15.6}}),
            (GaugeReading{81.0, AMBER, "81%", "12.9 GB", "2.7 GB free of 16 GB"}));
  EXPECT_EQ(memory_gauge({{"ram_pct", 50}, {"ram_used_gb", 4}, {"ram_total_gb", 0}}).foot, "");
  EXPECT_EQ(disk_gauge({{"disk_pct", 95}, {"disk_free_gb", 23.4}, {"disk_total_gb", 476.3}}),
            (GaugeReading{95.0, RED, "95%", "23 GB free", "System drive \u00b7 476 GB"}));
  EXPECT_EQ(disk_gauge({{"disk_pct", 85}}), (GaugeReading{85.0, AMBER, "85%", "", ""}));
}

TEST(OverviewModel, FactsAndNetworkTexts) {
  EngineFacts engine{42, 7, true, 1.7e9 - 3700};
  auto f = overview_facts({{"uptime_hours", 26.5}, {"idle_sec", 4.9}, {"ip_address", "192.168.1.20"},
                           {"wifi_ssid", "A very long network name here"}, {"process_count", 241}},
                          engine, 1.7e9);
  EXPECT_EQ(f["uptime"], "1d 2h");
  EXPECT_EQ(f["idle"], "Active now");
  EXPECT_EQ(f["ip"], "192.168.1.20");
  EXPECT_EQ(f["wifi"], "A very long network n\u2026");
  EXPECT_EQ(f["processes"], "241");
  EXPECT_EQ(f["latency"], "42 ms");
  EXPECT_EQ(f["actions"], "7");
  EXPECT_EQ(f["connected"], "1h 01m");
  f = overview_facts({{"idle_sec", 5}, {"process_count", 0}}, EngineFacts{std::nullopt, 0, false, 1.0}, 1.7e9);
  EXPECT_EQ(f["idle"], "5s");
  EXPECT_EQ(f["uptime"], "\u2014");
  EXPECT_EQ(f["ip"], "\u2014");
  EXPECT_EQ(f["wifi"], "Not on Wi-Fi");
  EXPECT_EQ(f["processes"], "\u2014");
  EXPECT_EQ(f["latency"], "\u2014");
  EXPECT_EQ(f["connected"], "Offline");
  EXPECT_EQ(network_foot({{"wifi_ssid", "Home"}, {"ip_address", "10.0.0.2"}}), "Wi-Fi Home \u00b7 10.0.0.2");
  EXPECT_EQ(network_foot({{"ip_address", ""}}), "Wired / no Wi-Fi");
}

TEST(OverviewModel, RefreshWritesOnlyChangedTextsAndWaitsForARecord) {
  OverviewRig rig;
  rig.model.refresh(false, {}, "12:00:00");
  EXPECT_TRUE(rig.writes.empty());
  EXPECT_TRUE(rig.gauges.empty());
  const Json r = {{"cpu_pct", 12}, {"net_down_kbps", 2048}, {"net_up_kbps", 3.25}, {"active_window", ""},
                  {"active_process", "explorer.exe"}, {"volume_level", 35}, {"is_muted", false}};
  rig.take(r);
  EXPECT_EQ(rig.labels["down"], "2.0 MB/s");
  EXPECT_EQ(rig.labels["up"], "3.2 KB/s");
  EXPECT_EQ(rig.labels["window_title"], "Desktop");
  EXPECT_EQ(rig.labels["window_process"], "explorer.exe");
  EXPECT_EQ(rig.labels["updated"], "Updated 12:00:00");
  EXPECT_EQ(rig.labels["volume"], "35%");
  rig.writes.clear();
  rig.take(r);
  EXPECT_TRUE(rig.writes.empty());
  // A new width drops the cached title, which is then written again.
  EXPECT_FALSE(rig.model.title_width(360 + 36 + 2));
  EXPECT_TRUE(rig.model.title_width(500));
  EXPECT_EQ(rig.model.title_px(), 464);
  EXPECT_EQ(rig.model.title_width(10), true);
  EXPECT_EQ(rig.model.title_px(), 80);
  rig.model.refit_title();
  EXPECT_EQ(rig.writes, std::vector<std::string>{"window_title"});
}

TEST(OverviewModel, HistorySeedsOnTheHubsClock) {
  auto history = [](int n, double last, std::optional<double> zero_at = std::nullopt) {
    Json h = {{"t", Json::array()}, {"cpu", Json::array()}, {"ram", Json::array()},
              {"net_down", Json::array()}, {"net_up", Json::array()}};
    for (int i = 0; i < n; ++i) {
      h["t"].push_back(last - 2.0 * (n - 1 - i));
      h["cpu"].push_back(zero_at && i >= *zero_at ? 0 : 10 + i);
      h["ram"].push_back(50);
      h["net_down"].push_back(i);
      h["net_up"].push_back(1);
    }
    return h;
  };
  EXPECT_FALSE(history_seeds(history(5, 1000), 1012, 2.0));  // 12 s old: stale
  EXPECT_TRUE(history_seeds(history(5, 1000), 1011, 2.0));
  EXPECT_TRUE(history_seeds(history(5, 1000), std::nullopt, 2.0));  // no hub time: the last sample's
  EXPECT_TRUE(history_seeds(history(5, 1000), 0, 2.0));
  EXPECT_FALSE(history_seeds(Json::array(), 1000, 2.0));
  EXPECT_FALSE(history_seeds({{"t", Json::array()}}, 1000, 2.0));
  EXPECT_FALSE(history_seeds({{"t", {1000, "later"}}}, 1000, 2.0));  // the last time is missing

  // 100 samples 2 s apart: those from 120 s before now on, 61, of which a
  // chart keeps 60.
  auto seeds = history_seeds(history(100, 2000), 2000, 2.0);
  ASSERT_TRUE(seeds);
  EXPECT_EQ((*seeds)["cpu"].size(), 61u);
  EXPECT_EQ((*seeds)["cpu"].front(), 10 + 39);

  // CPU zeros repeat the value before them in the window; a first zero is a gap.
  seeds = history_seeds(history(4, 1000, 2), 1000, 2.0);
  EXPECT_EQ((*seeds)["cpu"], Json::parse("[10.0, 11.0, 11.0, 11.0]"));
  Json h = history(3, 1000);
  h["cpu"] = {0, 5, 0};
  EXPECT_EQ((*history_seeds(h, 1000, 2.0))["cpu"], Json::parse("[null, 5.0, 5.0]"));

  // Lists shorter than the times, or holding text, give gaps.
  h = history(4, 1000);
  h["ram"] = {1, "x", "3"};
  h["net_up"] = "none";
  h["t"][1] = "?";
  seeds = history_seeds(h, 1000, 2.0);
  ASSERT_TRUE(seeds);
  EXPECT_EQ((*seeds)["ram"], Json::parse("[1.0, null, 3.0, null]"));
  EXPECT_FALSE(seeds->contains("net_up"));
}

TEST(OverviewModel, SeedsFillTheChartsButNeverShortenThem) {
  OverviewRig rig;
  for (int i = 0; i < 5; ++i) rig.take({{"cpu_pct", 50}, {"ram_pct", 50}, {"net_down_kbps", 1}});
  Json h = {{"t", {996, 998, 1000}}, {"cpu", {1, 2, 3}}, {"ram", {1, 2, 3}}, {"net_down", {1, 2, 3}}};
  rig.model.seed_history(h, 1000);  // fewer samples than live points: the live stay
  EXPECT_EQ(rig.model.performance.points("cpu").size(), 5u);
  EXPECT_EQ(rig.model.performance.points("cpu").back(), 50);
  Json longer = {{"t", Json::array()}, {"cpu", Json::array()}, {"net_up", Json::array()}};
  for (int i = 0; i < 80; ++i) {
    longer["t"].push_back(1000 - 2 * (79 - i));
    longer["cpu"].push_back(i);
    longer["net_up"].push_back(2 * i);
  }
  rig.model.seed_history(longer, 1000);
  EXPECT_EQ(rig.model.performance.points("cpu").size(), 60u);
  EXPECT_EQ(rig.model.performance.points("cpu").back(), 79);
  EXPECT_EQ(rig.model.performance.points("ram").size(), 5u);
  EXPECT_EQ(rig.model.network.points("up").back(), 158);
}
