// The telemetry collector against this machine's /proc and statvfs, its
// network rates from fake counters, its slow cache with fake audio, media,
// programs and snapshots, the ranking, the static specs and the Wi-Fi parser.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>

#include "base/numfmt.h"
#include "base/paths.h"
#include "base/process.h"
#include "platform/system_info.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "telemetry.h"

using namespace pelbo;
using platform::RawProcess;
using platform::RawSnapshot;

namespace {

using pelbo::testing::FakeProcessRunner;
using pelbo::testing::ScopedFakeRunner;

// How many runs started `program`.
int count(ScopedFakeRunner& fake, const std::string& program) {
  int n = 0;
  for (auto& r : fake->runs()) n += r.argv[0].find(program) != std::string::npos;
  return n;
}

const char* ENGLISH_NETSH =
    "\r\nThere is 1 interface on the system: \r\n\r\n"
    "    Name                   : Wi-Fi\r\n"
    "    Description            : Intel(R) Wi-Fi 6 AX201 160MHz\r\n"
    "    GUID                   : 1c4d6b2e-9f1a-4c55-8e1c-3b2a61f0e9d7\r\n"
    "    Physical address       : a4:6b:b6:01:02:03\r\n"
    "    State                  : connected\r\n"
    "    BSSID                  : 3c:37:86:aa:bb:cc\r\n"
    "    SSID                   : Home Net: 5G\r\n"
    "    Network type           : Infrastructure\r\n"
    "    Radio type             : 802.11ax\r\n"
    "    Signal                 : 92%\r\n\r\n"
    "    Hosted network status  : Not available\r\n";

const char* GERMAN_NETSH =
    "\r\nEs ist 1 Schnittstelle auf dem System vorhanden:\r\n\r\n"
    "    Name                   : WLAN\r\n"
    "    Beschreibung           : Realtek RTL8822CE 802.11ac PCIe Adapter\r\n"
    "    Physische Adresse      : 74:12:b3:0a:0b:0c\r\n"
    "    Status                 : Verbunden\r\n"
    "    SSID                   : FRITZ!Box 7590 XY\r\n"
    "    BSSID                  : 44:4e:6d:11:22:33\r\n"
    "    Netzwerktyp            : Infrastruktur\r\n"
    "    Authentifizierung      : WPA2-Personal\r\n"
    "    Signal                 : 78%\r\n";

TEST(WifiParser, EnglishGermanAndEdgeCases) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {ENGLISH_NETSH, "Home Net: 5G"},
      {GERMAN_NETSH, "FRITZ!Box 7590 XY"},
      {"    Name : Wi-Fi\r\n    State : disconnected\r\n", std::nullopt},
      {"    SSID   :   \r\n    SSID : Second\r\n", "Second"},  // an empty value is skipped
      {"    BSSID : 3c:37:86:aa:bb:cc\r\n", std::nullopt},
      {"The Wireless AutoConfig Service (wlansvc) is not running.\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& [out, ssid] : cases) EXPECT_EQ(parse_wifi_ssid(out), ssid) << out;
}

TEST(WifiName, RunsNetshWithATimeLimit) {
  ScopedFakeRunner fake;
  fake->answer("netsh", FakeProcessRunner::ok_result(GERMAN_NETSH));
  EXPECT_EQ(read_wifi_ssid(), "FRITZ!Box 7590 XY");
  ASSERT_EQ(fake->runs().size(), 1u);
  EXPECT_EQ(fake->runs()[0].argv, (std::vector<std::string>{"netsh", "wlan", "show", "interfaces"}));
  EXPECT_EQ(fake->runs()[0].timeout_sec, 3.0);
  EXPECT_TRUE(fake->runs()[0].no_window);
  fake->answer("netsh", FakeProcessRunner::not_started());
  EXPECT_EQ(read_wifi_ssid(), std::nullopt);
}

// A collector on a fake clock whose rounds the test drives.
TelemetryOptions on_fake_clock(pelbo::testing::FakeClock& clock) {
  TelemetryOptions o;
  o.clock = &clock;
  o.sleeper = &clock;
  o.background = false;
  return o;
}

ProcessRow row(uint64_t pid, double cpu, double mem) { return {pid, "p" + std::to_string(pid), cpu, mem, 1u}; }

std::vector<uint64_t> pids(const std::vector<ProcessRow>& rows) {
  std::vector<uint64_t> out;
  for (auto& r : rows) out.push_back(r.pid);
  return out;
}

TEST(TopProcesses, RankingAndFiltering) {
  std::vector<ProcessRow> rows = {row(1, 5, 100), row(2, 9, 50), row(3, 1, 300), row(4, 7, 300), row(5, 9, 50),
                                  row(6, 0, 10)};
  EXPECT_EQ(pids(rank_processes(rows, 3, "memory")), (std::vector<uint64_t>{4, 3, 1}));
  EXPECT_EQ(pids(rank_processes(rows, 8, "cpu")), (std::vector<uint64_t>{2, 5, 4, 1, 3, 6}));  // ties keep order
  EXPECT_EQ(pids(rank_processes(rows, 0, "cpu")), (std::vector<uint64_t>{2}));
  EXPECT_TRUE(rank_processes({}, 8, "cpu").empty());

  std::vector<ProcessRow> named = {{4, "System", 0, 0, {}},       {8, "Registry", 0, 0, {}},
                                   {9, "Memory Compression", 0, 0, {}}, {10, "", 0, 0, {}},
                                   {11, "Secure System", 0, 0, {}}, {12, "IDLE", 0, 0, {}},
                                   {13, "chrome.exe", 0, 0, {}},    {14, "systemd", 0, 0, {}}};
  EXPECT_EQ(pids(drop_hidden_processes(named)), (std::vector<uint64_t>{13, 14}));
  EXPECT_EQ(process_row_json({7, "a.exe", 1.5, 2.5, 4u}),
            (Json{{"pid", 7}, {"name", "a.exe"}, {"cpu", 1.5}, {"mem_mb", 2.5}, {"threads", 4}}));
  EXPECT_FALSE(process_row_json({7, "a.exe", 1.5, 2.5, {}}).contains("threads"));
}

std::map<std::string, double> meminfo_kib() {
  std::map<std::string, double> m;
  std::ifstream in("/proc/meminfo");
  std::string key;
  double v;
  while (in >> key >> v) {
    m[key] = v;
    in.ignore(256, '\n');
  }
  return m;
}

TEST(TelemetryCollector, ReadingsOfThisMachine) {
  pelbo::testing::FakeClock clock;
  TelemetryOptions o = on_fake_clock(clock);
  TelemetryCollector collector(o);
  // Some CPU time has to pass after the baseline was taken.
  auto base = platform::cpu_times();
  while (platform::cpu_times()->total == base->total) {
  }

  Json first = collector.collect();
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "battery_pct", "is_charging", "battery_secs_left", "cpu_pct", "cpu_freq_mhz", "ram_pct",
                      "ram_used_gb", "ram_total_gb", "disk_free_gb", "disk_total_gb", "disk_pct", "net_up_kbps",
                      "net_down_kbps", "active_window", "active_process", "idle_sec", "volume_level", "is_muted",
                      "media", "ip_address", "wifi_ssid", "brightness", "uptime_hours", "process_count",
                      "top_processes", "tz_offset_min"}));
  EXPECT_TRUE(first["net_up_kbps"].is_null());
  EXPECT_TRUE(first["net_down_kbps"].is_null());
  ASSERT_TRUE(first["cpu_pct"].is_number());
  EXPECT_GE(first["cpu_pct"].get<double>(), 0.0);
  EXPECT_LE(first["cpu_pct"].get<double>(), 100.0);
  // Linux has no foreground window or input idle time to give.
  EXPECT_EQ(first["active_window"], "Desktop");
  EXPECT_TRUE(first["active_process"].is_null());
  EXPECT_TRUE(first["idle_sec"].is_null());
  EXPECT_TRUE(first["process_count"].is_null());
  EXPECT_EQ(first["top_processes"], Json::array());
  EXPECT_GT(first["uptime_hours"].get<double>(), 0.0);

  auto mem = meminfo_kib();
  const double gib_kib = 1048576.0;
  EXPECT_DOUBLE_EQ(first["ram_total_gb"].get<double>(), round_half_even(mem["MemTotal:"] / gib_kib, 1));
  EXPECT_NEAR(first["ram_used_gb"].get<double>(), (mem["MemTotal:"] - mem["MemAvailable:"]) / gib_kib, 0.25);
  EXPECT_NEAR(first["ram_pct"].get<double>(), (1 - mem["MemAvailable:"] / mem["MemTotal:"]) * 100, 2.0);

  struct statvfs st {};
  ASSERT_EQ(statvfs("/", &st), 0);
  const double gib = 1073741824.0;
  EXPECT_DOUBLE_EQ(first["disk_total_gb"].get<double>(), round_half_even(double(st.f_blocks) * st.f_frsize / gib, 1));
  EXPECT_NEAR(first["disk_free_gb"].get<double>(), double(st.f_bavail) * st.f_frsize / gib, 0.25);
  double used = double(st.f_blocks - st.f_bfree);
  EXPECT_NEAR(first["disk_pct"].get<double>(), used / (used + double(st.f_bavail)) * 100, 1.0);

  clock.advance(2.0);
  Json second = collector.collect();
  ASSERT_TRUE(second["net_up_kbps"].is_number());
  ASSERT_TRUE(second["net_down_kbps"].is_number());
  EXPECT_GE(second["net_up_kbps"].get<double>(), 0.0);
  EXPECT_GE(second["net_down_kbps"].get<double>(), 0.0);
  EXPECT_GE(second["cpu_pct"].get<double>(), 0.0);
  EXPECT_LE(second["cpu_pct"].get<double>(), 100.0);
}

TEST(TelemetryCollector, NetworkRatesAreKibPerSecondSinceTheLastReading) {
  using platform::NetCounters;
  const Json NONE;  // null
  struct Case {
    NetCounters before, after;
    double seconds;
    Json up, down;
  } cases[] = {
      {{0, 0}, {1024000, 2048000}, 1.0, 1000.0, 2000.0},
      // Counters past 32 bits, and three seconds to divide by.
      {{5000000000, 1000000}, {5000307200, 1004608}, 3.0, 100.0, 1.5},
      {{0, 0}, {512, 51200}, 0.5, 1.0, 100.0},
      {{0, 0}, {1000, 3000}, 2.0, 0.5, 1.5},  // 0.488 and 1.465, to one decimal
      // The sent counter went back (an adapter was reset): no traffic, not a negative rate.
      {{9000000, 4000000}, {1000, 4020480}, 2.0, 0.0, 10.0},
      {{7, 7}, {7, 7}, 2.0, 0.0, 0.0},
      {{0, 0}, {2048, 2048}, 0.0, NONE, NONE},  // no time passed
  };
  for (const Case& c : cases) {
    pelbo::testing::FakeClock clock;
    std::optional<NetCounters> counters = c.before;
    TelemetryOptions o = on_fake_clock(clock);
    o.net_counters = [&counters] { return counters; };
    TelemetryCollector collector(o);
    Json first = collector.collect();
    EXPECT_TRUE(first["net_up_kbps"].is_null());
    EXPECT_TRUE(first["net_down_kbps"].is_null());
    clock.advance(c.seconds);
    counters = c.after;
    Json second = collector.collect();
    EXPECT_EQ(second["net_up_kbps"], c.up) << c.before.sent << " then " << c.after.sent << " in " << c.seconds;
    EXPECT_EQ(second["net_down_kbps"], c.down) << c.before.received << " then " << c.after.received;
  }

  // Counters that cannot be read give no rates.
  pelbo::testing::FakeClock clock;
  std::optional<NetCounters> counters = NetCounters{0, 0};
  TelemetryOptions o = on_fake_clock(clock);
  o.net_counters = [&counters] { return counters; };
  TelemetryCollector collector(o);
  collector.collect();
  clock.advance(2.0);
  counters.reset();
  Json failed = collector.collect();
  EXPECT_TRUE(failed["net_up_kbps"].is_null());
  EXPECT_TRUE(failed["net_down_kbps"].is_null());
}

RawProcess proc(const char* name, uint64_t cpu, uint64_t ws) { return RawProcess{name, 1, cpu, ws, 2}; }

TEST(TelemetryCollector, SlowReadingsComeFromTheCacheOnTheirCadence) {
  pelbo::testing::ScopedFakeAudio audio;
  audio.audio->scalar = 0.4;
  platform::MediaSessionInfo song;
  song.title = "Song";
  song.app_id = "Spotify.exe";
  song.status = 4;
  audio.media->session = song;
  ScopedFakeRunner fake;
  fake->answer("netsh", FakeProcessRunner::ok_result(ENGLISH_NETSH));
  fake->default_result = FakeProcessRunner::ok_result("55\r\n");  // PowerShell's brightness

  pelbo::testing::FakeClock clock;
  std::deque<RawSnapshot> snaps;
  for (uint64_t cpu : {0ull, 0ull, 25000000ull}) {
    snaps.push_back(RawSnapshot{{0, proc("System Idle Process", 0, 0)},
                                {4, proc("System", cpu, 1 << 20)},
                                {88, proc("Registry", 0, 50 << 20)},
                                {100, proc("", 0, 0)},
                                {200, proc("chrome.exe", cpu, 300 << 20)},
                                {300, proc("code.exe", cpu / 2, 500 << 20)}});
  }
  TelemetryOptions o = on_fake_clock(clock);
  o.probe_address = "127.0.0.1";
  o.snapshot = [&snaps]() -> std::optional<RawSnapshot> {
    auto s = snaps.front();
    snaps.pop_front();
    return s;
  };
  TelemetryCollector collector(o);
  collector.run_slow_round();
  Json r = collector.collect();
  EXPECT_EQ(r["volume_level"], 40);
  EXPECT_EQ(r["is_muted"], false);
  EXPECT_EQ(r["media"]["title"], "Song");
  EXPECT_EQ(r["media"]["app"], "Spotify");
  EXPECT_EQ(r["ip_address"], "127.0.0.1");
  EXPECT_EQ(r["wifi_ssid"], "Home Net: 5G");
  EXPECT_EQ(r["brightness"], 55);
  EXPECT_EQ(r["process_count"], 2);
  ASSERT_EQ(r["top_processes"].size(), 2u);
  EXPECT_EQ(r["top_processes"][0]["pid"], 300);  // all idle: the larger memory first
  EXPECT_EQ(count(fake, "netsh"), 1);
  EXPECT_EQ(count(fake, "powershell"), 1);

  collector.note_brightness(40);
  EXPECT_EQ(collector.collect()["brightness"], 40);

  // Two seconds on, only volume and media are due again.
  clock.advance(2.0);
  audio.audio->has_endpoint = false;
  audio.media->session.reset();
  collector.run_slow_round();
  r = collector.collect();
  EXPECT_TRUE(r["volume_level"].is_null());
  EXPECT_TRUE(r["is_muted"].is_null());
  EXPECT_TRUE(r["media"].is_null());
  EXPECT_EQ(r["brightness"], 40);
  EXPECT_EQ(r["process_count"], 2);
  EXPECT_EQ(count(fake, "netsh"), 1);
  EXPECT_EQ(count(fake, "powershell"), 1);

  // A fresh list samples now; a cached one does not.
  Json fresh = collector.top_processes(1, "cpu", true);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0]["pid"], 200);
  EXPECT_GT(fresh[0]["cpu"].get<double>(), 0.0);
  EXPECT_TRUE(snaps.empty());
  EXPECT_EQ(collector.top_processes(3, "memory", false).size(), 2u);
}

TEST(TelemetryCollector, WithoutTheSnapshotTheProcessWalkStandsIn) {
  pelbo::testing::FakeClock clock;
  TelemetryOptions o = on_fake_clock(clock);
  o.snapshot = [] { return std::optional<RawSnapshot>(); };
  TelemetryCollector collector(o);
  Json rows = collector.top_processes(1000, "memory", true);
  bool self = false;
  for (auto& r : rows) {
    EXPECT_FALSE(r.contains("threads"));
    EXPECT_EQ(r["cpu"], 0.0);  // the first walk has nothing to compare with
    self |= r["pid"] == getpid() && r["name"] == "test_core";
  }
  EXPECT_TRUE(self);
}

TEST(TelemetryCollector, TheBackgroundThreadFillsTheProcessList) {
  ScopedFakeRunner fake;
  fake->default_result = FakeProcessRunner::not_started();
  TelemetryOptions o;
  o.probe_address = "127.0.0.1";
  TelemetryCollector collector(o);
  Json r = collector.collect();  // starts "pelbo-telemetry"
  // The first round ends with the local address (the later readings fail
  // soft here: the fake runner starts nothing).
  for (int i = 0; i < 500 && r["ip_address"].is_null(); ++i) {
    usleep(10000);
    r = collector.collect();
  }
  ASSERT_TRUE(r["process_count"].is_number());
  ASSERT_FALSE(r["top_processes"].empty());
  // Real processes of this machine (a short-lived one may have ended since).
  int alive = 0;
  for (auto& p : r["top_processes"]) alive += access(("/proc/" + text(p["pid"])).c_str(), F_OK) == 0;
  EXPECT_GT(alive, 0);
  EXPECT_EQ(r["ip_address"], "127.0.0.1");
}

TEST(StaticSpecs, FastThenFullAndCached) {
  ScopedFakeRunner fake;
  fake->default_result = FakeProcessRunner::ok_result("NVIDIA GeForce RTX 3060\r\n\r\n  Microsoft Basic Display Adapter \r\n");
  TelemetryOptions o;
  o.background = false;
  TelemetryCollector collector(o);

  Json fast = collector.static_specs(false);
  EXPECT_FALSE(fast.contains("gpu"));
  EXPECT_TRUE(fast.contains("runtime_version"));
  EXPECT_EQ(fast["hostname"], host_name());
  EXPECT_EQ(fast["cpu_threads"], platform::logical_cpu_count());
  EXPECT_EQ(fast["os"].get<std::string>().rfind("Linux ", 0), 0u);
  // The kernel's release names the system, and nothing follows it as a
  // build: neither the kernel's build string nor a piece of the release.
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(fast["os"], std::string("Linux ") + u.release);
  EXPECT_EQ(fast["os_version"], "");
  EXPECT_FALSE(fast["cpu_model"].get<std::string>().empty());
  EXPECT_TRUE(fast["ram_total_gb"].is_number());
  EXPECT_TRUE(fast["boot_time"].is_number());
  EXPECT_EQ(fake->runs().size(), 0u);

  Json full = collector.static_specs(true);
  EXPECT_EQ(full["gpu"], (Json{"NVIDIA GeForce RTX 3060", "Microsoft Basic Display Adapter"}));
  ASSERT_EQ(fake->runs().size(), 1u);
  EXPECT_EQ(fake->runs()[0].argv.back(), "(Get-CimInstance Win32_VideoController).Name");
  EXPECT_EQ(fake->runs()[0].timeout_sec, 8.0);
  EXPECT_EQ(collector.static_specs(false), full);
  EXPECT_EQ(fake->runs().size(), 1u);
}

TEST(Brightness, SetThroughWmiWithTheLevelInTheEnvironment) {
  ScopedFakeRunner fake;
  fake->default_result = FakeProcessRunner::ok_result("1\r\n");
  EXPECT_TRUE(set_brightness(150));
  ASSERT_EQ(fake->runs().size(), 1u);
  EXPECT_EQ(fake->runs()[0].env.at("PELBO_BRIGHTNESS_LEVEL"), "100");
  EXPECT_EQ(fake->runs()[0].argv.back().find("100"), std::string::npos);
  fake->default_result = FakeProcessRunner::ok_result("0\r\n");  // no panel took it
  EXPECT_FALSE(set_brightness(30));
  fake->default_result = FakeProcessRunner::ok_result("\r\n");  // a desktop monitor
  EXPECT_EQ(read_brightness(), std::nullopt);
  fake->default_result = FakeProcessRunner::not_started();
  EXPECT_FALSE(set_brightness(30));
}

TEST(Telemetry, ZoneOffsetAndTickWrap) {
  std::optional<std::string> saved = get_env("TZ");
  auto zone = [](const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  };
  zone("UTC");
  EXPECT_EQ(tz_offset_minutes(1704067200), 0);
  zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(tz_offset_minutes(1704067200), 60);   // 1 January 2024
  EXPECT_EQ(tz_offset_minutes(1719792000), 120);  // 1 July 2024
  zone("<-0330>3:30");
  EXPECT_EQ(tz_offset_minutes(1704067200), -210);
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  EXPECT_EQ(platform::ticks_between(0xFFFFFF00u, 0x100u), 0x200u);
}

}  // namespace
