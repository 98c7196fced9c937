#include <gtest/gtest.h>

#include "app_window/status_display.h"
#include "tk/palette.h"

using namespace pelbo;

namespace {

StatusFacts facts(const std::string& state, const std::string& detail = {}) {
  StatusFacts f;
  f.state = state;
  f.detail = detail;
  f.hub_url = "wss://hub.pelbo.test/ws/pc";
  return f;
}

}  // namespace

TEST(StatusDisplay, OfflineCountsTheRetryDownAndStopsAtZero) {
  StatusFacts f = facts("offline", "Reconnecting in 7s");
  std::vector<std::string> badges;
  for (double passed : {0.0, 1.2, 2.0, 6.9, 7.0, 12.0}) {
    f.seconds_since_status = passed;
    badges.push_back(status_view(f).badge);
  }
  const std::string offline = "\xE2\x97\x8F  Offline \xC2\xB7 ";
  EXPECT_EQ(badges, (std::vector<std::string>{offline + "retry in 7s", offline + "retry in 6s", offline + "retry in 5s",
                                              offline + "retry in 1s", offline + "retry in 0s", offline + "retry in 0s"}));
  const StatusView v = status_view(facts("offline", "Disconnected"));
  EXPECT_EQ(v.badge, offline + "reconnecting");
  EXPECT_EQ(v.colour, RED);
  EXPECT_EQ(v.side_detail, "Hub unreachable \xE2\x80\x94 retrying automatically.");
  // An engine crash, any state the display does not know, and a refused key
  // named by an earlier log line.
  EXPECT_EQ(status_view(facts("offline", "Engine restarting")).badge, offline + "reconnecting");
  EXPECT_EQ(status_view(facts("weird")).state, "offline");
  StatusFacts rejected = facts("offline", "Disconnected");
  rejected.last_error = "[-] The hub rejected this PC's key";
  EXPECT_EQ(status_view(rejected).side_detail, "Token rejected \xE2\x80\x94 check PELBO_REMOTE_TOKEN.");
  EXPECT_EQ(retry_seconds("Reconnecting in 12s", 0.5), 12);
  EXPECT_EQ(retry_seconds("Reconnecting in s", 0), std::nullopt);
  EXPECT_EQ(retry_seconds("Reconnecting in 4", 0), std::nullopt);
}

TEST(StatusDisplay, OnlineDetailStoppedAndSignIn) {
  StatusFacts f = facts("online");
  f.latency_ms = 42;
  f.server_info = {{"version", "2.1"}, {"llm", {{"ready", true}}}};
  f.connected_for = 3725;
  StatusView v = status_view(f);
  EXPECT_EQ(v.state, "online");
  EXPECT_EQ(v.badge, "\xE2\x97\x8F  Online \xC2\xB7 42 ms");
  EXPECT_EQ(v.side_detail, "42 ms \xC2\xB7 hub v2.1 \xC2\xB7 LLM ready\nConnected 1h 02m");
  EXPECT_EQ(v.colour, GREEN);
  EXPECT_EQ(v.badge_background, "#0c2728");
  EXPECT_EQ(v.tray_latency_ms, 42);
  f.server_info["llm"] = Json::object();  // an empty llm object adds nothing
  f.latency_ms.reset();
  f.connected_for.reset();
  v = status_view(f);
  EXPECT_EQ(v.badge, "\xE2\x97\x8F  Online");
  EXPECT_EQ(v.side_detail, "hub v2.1");
  f.server_info["llm"] = {{"ready", false}};
  EXPECT_EQ(status_view(f).side_detail, "hub v2.1 \xC2\xB7 LLM offline");
  f.server_info = {{"version", ""}};  // no version, no part
  EXPECT_EQ(status_view(f).side_detail, "");

  // Stopped replaces every state but online, unless the window is closing.
  StatusFacts stopped = facts("offline", "Replaced by another Pelbo client on this PC");
  stopped.running = false;
  v = status_view(stopped);
  EXPECT_EQ(v.state, "stopped");
  EXPECT_EQ(v.badge, "\xE2\x97\x8F  Stopped");
  EXPECT_EQ(v.side_detail, "Another Pelbo client took over.\nUse Reconnect in the tray menu.");
  stopped.closing = true;
  EXPECT_EQ(status_view(stopped).state, "offline");
  f.running = false;
  EXPECT_EQ(status_view(f).state, "online");

  v = status_view(facts("unauthorized", "Trying again"));
  EXPECT_EQ(v.badge, "\xE2\x97\x8F  Sign-in needed");
  EXPECT_EQ(v.colour, AMBER);
  EXPECT_TRUE(v.sign_in_again);
  EXPECT_FALSE(status_view(facts("connecting")).sign_in_again);

  v = status_view(facts("connecting"));
  EXPECT_EQ(v.badge, "\xE2\x97\x8F  Connecting\xE2\x80\xA6");
  EXPECT_EQ(v.side_detail, "\xF0\x9F\x94\x92 hub \xC2\xB7 hub.pelbo.test");
}

TEST(StatusDisplay, ActionCountsHubNamesAndTheDeviceLine) {
  for (auto [n, text] : std::vector<std::pair<long long, std::string>>{
           {0, "0 actions handled"}, {1, "1 action handled"}, {2, "2 actions handled"}}) {
    StatusFacts f = facts("online");
    f.actions_handled = n;
    EXPECT_EQ(status_view(f).actions, text);
  }
  EXPECT_EQ(short_hub("ws://192.168.1.5:8000/ws/pc"), "hub \xC2\xB7 192.168.1.5:8000");
  EXPECT_EQ(short_hub("wss://a-very-long-hub-name.example.com/ws"), "\xF0\x9F\x94\x92 hub \xC2\xB7 a-very-long-hub-name.exam\xE2\x80\xA6");
  EXPECT_EQ(short_hub("not a url"), "hub \xC2\xB7 not a url");
  EXPECT_EQ(url_host("wss://user@hub.pelbo.test:8443/ws"), "hub.pelbo.test");
  EXPECT_EQ(url_host("ws://[::1]:8000/ws"), "::1");
  EXPECT_EQ(url_host("hub"), "");

  EXPECT_EQ(device_line("Box", {{"os", "Windows 11 Pro"}, {"os_version", "10.0.22631"}}, "Windows 11"),
            "Box \xC2\xB7 Windows 11 Pro \xC2\xB7 build 22631");
  EXPECT_EQ(device_line("Box", {{"os_version", "22631"}}, "Windows 11"), "Box \xC2\xB7 Windows 11 \xC2\xB7 build 22631");
  EXPECT_EQ(device_line("Box", {{"os", "Linux"}, {"os_version", ""}}, "Windows 11"), "Box \xC2\xB7 Linux");
  EXPECT_EQ(device_line("Box", {{"os", "Linux"}, {"os_version", "6.1."}}, "x"), "Box \xC2\xB7 Linux");
}
