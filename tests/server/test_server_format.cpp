// The Server page's pure rules as tables: problem labels and the state chip,
// colours, certificate and website texts, the app keys and NEW, containers,
// the live overlay, website addresses, waits and failure sentences, and the
// website change merge.
#include <gtest/gtest.h>

#include "app_window/server/server_format.h"
#include "app_window/server/server_model.h"
#include "app_window/toolkit.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

Json problems(std::initializer_list<const char*> keys) {
  Json list = Json::array();
  for (const char* k : keys) list.push_back(Json{{"key", k}, {"message", ""}});
  return Json{{"problems", list}};
}

TEST(ServerFormat, ProblemLabelsAndTheStateChip) {
  const std::pair<const char*, const char*> labels[] = {
      {"svc:nginx", "Service nginx"}, {"cpu", "High CPU"},          {"loop:api", "api crash loop"},
      {"cert:a.com", "Certificate for a.com"}, {"foo:bar", "foo:bar"}, {"", "Problem"},
  };
  for (const auto& [key, label] : labels) EXPECT_EQ(server_problem_label(key), label) << key;
  EXPECT_EQ(server_state(problems({"svc:nginx", "cpu"})), (std::pair<std::string, std::string>{"2 problems", RED}));
  EXPECT_EQ(server_state(problems({"cpu"})), (std::pair<std::string, std::string>{"1 problem", AMBER}));
  EXPECT_EQ(server_state(Json::object()), (std::pair<std::string, std::string>{"Healthy", GREEN}));
  // The hub's own wording wins over the label; entries without a key go.
  const Json status = {{"problems", Json::array({Json{{"key", "cpu"}, {"message", "CPU at 97%"}}, Json{{"key", ""}},
                                                 Json("text")})}};
  EXPECT_EQ(server_problems(status), Json::array({Json{{"key", "cpu"}, {"message", "CPU at 97%"}}}));
}

TEST(ServerFormat, ColoursAndCertificates) {
  EXPECT_EQ(app_status_color("ONLINE"), GREEN);
  EXPECT_EQ(app_status_color("waiting restart"), AMBER);
  EXPECT_EQ(app_status_color("errored"), RED);
  EXPECT_EQ(service_color("active"), GREEN);
  EXPECT_EQ(service_color("reloading"), AMBER);
  EXPECT_EQ(service_color(Json()), DIM);
  EXPECT_EQ(service_color("failed"), RED);
  EXPECT_EQ(container_color("paused"), AMBER);
  EXPECT_EQ(container_color("exited"), RED);
  const struct {
    Json days;
    const char* text;
    const char* color;
  } certs[] = {
      {14, "14 days left", RED}, {15, "15 days left", AMBER}, {30, "30 days left", AMBER}, {31, "31 days left", GREEN},
      {0, "Expires today", RED}, {-1, "Expired", RED},         {1, "1 day left", RED},     {Json(), "—", DIM},
      {"abc", "—", DIM},         {2.9, "2 days left", RED},
  };
  for (const auto& c : certs) {
    EXPECT_EQ(cert_text(c.days), c.text) << c.days.dump();
    EXPECT_EQ(cert_color(c.days), c.color) << c.days.dump();
  }
}

TEST(ServerFormat, WebsiteTextsAndOrder) {
  EXPECT_EQ(site_chip(Json{{"up", true}, {"status", 200}}), (std::pair<std::string, std::string>{"Up · 200", GREEN}));
  EXPECT_EQ(site_chip(Json{{"up", true}}).first, "Up");
  EXPECT_EQ(site_chip(Json{{"up", false}}), (std::pair<std::string, std::string>{"Down", RED}));
  EXPECT_EQ(site_chip(Json{{"up", false}, {"status", 502}}).first, "Down · 502");
  EXPECT_EQ(fmt_ms(999), "999 ms");
  EXPECT_EQ(fmt_ms(1000), "1.0 s");
  EXPECT_EQ(fmt_ms(Json()), "—");
  EXPECT_EQ(fmt_load(Json::array({0.12, nullptr, 0.25})), "0.12 · — · 0.25");
  EXPECT_EQ(fmt_load(Json::array()), "—");
  const Json sites = Json::array({Json{{"domain", "b"}, {"up", true}}, Json{{"domain", "c"}, {"up", false}},
                                  Json{{"domain", "A"}, {"up", true}}, Json{{"domain", ""}}, Json(3)});
  std::vector<std::string> order;
  for (const Json& s : sort_sites(sites)) order.push_back(s["domain"]);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "A", "b"}));
  const std::pair<const char*, std::optional<std::string>> urls[] = {
      {" shop.example.com ", "https://shop.example.com"},
      {"a-b.c0", "https://a-b.c0"},
      {"localhost", std::nullopt},
      {"a.com:8080", std::nullopt},
      {"a.com/path", std::nullopt},
      {"https://a.com", std::nullopt},
      {"-a.com", std::nullopt},
      {"a.com.", std::nullopt},
  };
  for (const auto& [domain, url] : urls) EXPECT_EQ(site_url(domain), url) << domain;
}

TEST(ServerFormat, AppKeysAndNew) {
  const Json apps = Json::array({Json{{"name", "api"}}, Json{{"name", "api"}}, Json{{"name", "web"}},
                                 Json{{"name", ""}}, Json("x"), Json{{"name", "api"}}});
  std::vector<std::string> keys;
  for (const auto& [key, app] : server_app_keys(apps)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"api", "api #2", "web", "api #3"}));
  const double now = 1.7e9;
  const std::pair<Json, bool> cases[] = {
      {now + 300, true}, {now + 301, false}, {now - 86400, false}, {now - 86399, true}, {0, false}, {Json(), false},
  };
  for (const auto& [first_seen, is_new] : cases) {
    EXPECT_EQ(app_is_new(Json{{"first_seen", first_seen}}, now), is_new) << first_seen.dump();
  }
}

TEST(ServerFormat, ContainersAndTheLiveOverlay) {
  const Json snap = {{"containers", Json::array({Json{{"name", "db"}, {"state", "running"}}, Json{{"state", "x"}}})}};
  auto [hub_list, hub_reason] = server_containers(snap, Json());
  EXPECT_EQ(hub_list.size(), 1u);
  EXPECT_EQ(hub_reason, "");
  const Json agent = {{"containers", Json::array()}, {"docker", "Docker is not installed"}};
  auto [agent_list, reason] = server_containers(snap, agent);
  EXPECT_TRUE(agent_list.empty());
  EXPECT_EQ(reason, "Docker is not installed");
  EXPECT_EQ(server_containers(snap, Json{{"containers", Json::array()}}).second, "");

  EXPECT_EQ(server_live_system(Json{{"telemetry", {{"ram_pct", 3}}}}), Json::object());
  const Json live = server_live_system(Json{
      {"hostname", "box"},
      {"telemetry", {{"cpu_pct", 12.5}, {"ram_used_gb", 2.0}, {"ram_total_gb", 16.0}, {"load_1", 0.5},
                     {"load_15", "x"}, {"uptime_hours", 2}}}});
  EXPECT_EQ(live["ram_total_mb"], 16000.0);
  EXPECT_EQ(fmt_mem(live["ram_total_mb"]), "15.6 GB");
  EXPECT_EQ(live["load"], Json::array({0.5, nullptr, nullptr}));
  EXPECT_EQ(live["uptime_sec"], 7200.0);
  EXPECT_EQ(live["hostname"], "box");
}

TEST(ServerFormat, WaitsAndFailureSentences) {
  const std::pair<Json, const char*> waits[] = {
      {95, "95 seconds"}, {119, "119 seconds"}, {120, "2 minutes"}, {150, "2 minutes"},
      {1920, "32 minutes"}, {Json(), "0 seconds"}, {"x", "0 seconds"}, {260, "4 minutes"}, {210, "4 minutes"},
  };
  for (const auto& [seconds, words] : waits) EXPECT_EQ(fmt_wait(seconds), words) << seconds.dump();
  const Json timeout = {{"success", false}, {"error", "TIMEOUT"}};
  const std::pair<const char*, const char*> timeouts[] = {
      {"apply_updates", "The server didn't answer within 32 minutes (it may still be working on it)."},
      {"manage_file", "The server didn't answer within 2 minutes (it may still be working on it)."},
      // Without an entry of its own the engine waited its 60 seconds.
      {"list_dir", "The server didn't answer within 60 seconds (it may still be working on it)."},
  };
  for (const auto& [act, sentence] : timeouts) EXPECT_EQ(fail_text(timeout, act), sentence) << act;
  const struct {
    Json result;
    const char* sentence;
  } cases[] = {
      {Json::array(), "The server didn't answer."},
      {Json{{"error", "DEVICE_OFFLINE"}}, "The server agent isn't connected to the hub right now."},
      {Json{{"error", "OFFLINE"}, {"reply", "Not connected to the Pelbo hub."}}, "Not connected to the Pelbo hub."},
      {Json{{"error", "DISCONNECTED"}}, "This PC isn't connected to the hub."},
      {Json{{"error", "disk\n  is   full \t"}}, "disk is full"},
      {Json{{"error", "   "}, {"stderr", "bad\nthing"}}, "bad thing"},
      {Json{{"error", "   "}}, "The server didn't answer."},
  };
  for (const auto& c : cases) EXPECT_EQ(server_action_error(c.result), c.sentence) << c.result.dump();
  // The agent's message stands in for the fallback only without an error.
  EXPECT_EQ(fail_text(Json{{"success", false}, {"message", "Nope."}}, "storage"), "Nope.");
  EXPECT_TRUE(action_ok(Json::object()));
  EXPECT_FALSE(action_ok(Json::array()));
  EXPECT_FALSE(action_ok(Json{{"success", false}}));
}

TEST(ServerFormat, OverviewActionTexts) {
  EXPECT_EQ(restart_warning("web"), "pm2 restarts web. It's unavailable for a few seconds while it starts again.");
  EXPECT_NE(restart_warning("pelbo-server").find("Pelbo hub itself"), std::string::npos);
  EXPECT_EQ(app_path_name("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(control_question("service", "nginx", "stop"),
            "The service nginx stops until you start it again. Every website on the server is down while nginx is "
            "stopped.");
  EXPECT_EQ(control_question("container", "db", "start"), "Starts the container db on the server.");
  EXPECT_EQ(action_title("restart"), "Restart");
}

TEST(ServerFormat, ASitesChangeDropsTheRemovedSitesProblemsAndMutes) {
  const Json status = {
      {"snapshot", {{"sites", Json::array({Json{{"domain", "a.com"}}, Json{{"domain", "b.com"}}})},
                    {"removed_sites", Json::array({"old.com"})}}},
      {"problems", Json::array({Json{{"key", "site:a.com"}}, Json{{"key", "cert:a.com"}}, Json{{"key", "cpu"}},
                                Json{{"key", "app:a.com"}}})},
      {"ignored", Json::array({"cert:a.com", "site:b.com"})},
      {"extra", 1}};
  // An empty answer changes nothing but what is already removed.
  EXPECT_EQ(apply_sites_change(status, Json::object()), status);
  const Json res = {{"sites", Json::array({Json{{"domain", "b.com"}}})}, {"removed_sites", {"a.com", "old.com"}}};
  const Json out = apply_sites_change(status, res);
  EXPECT_EQ(out["snapshot"]["sites"], res["sites"]);
  EXPECT_EQ(out["problems"], Json::array({Json{{"key", "cpu"}}, Json{{"key", "app:a.com"}}}));
  EXPECT_EQ(out["ignored"], Json::array({"site:b.com"}));
  EXPECT_EQ(out["extra"], 1);
  EXPECT_EQ(apply_sites_change(Json("x"), res), Json("x"));
}

TEST(ServerFormat, PickServerAndLayout) {
  auto srv = [](const char* id, bool online, Json last_seen) {
    return Json{{"device_id", id}, {"device_type", "server"}, {"online", online}, {"last_seen", last_seen}};
  };
  auto pick = [](const Json& devices, std::optional<std::string> current) {
    const auto p = pick_server(devices, current);
    return p ? (*p)["device_id"].get<std::string>() : std::string("none");
  };
  const Json phone = {{"device_id", "ph"}, {"device_type", "mobile"}, {"online", true}, {"last_seen", 9e9}};
  // Stays with its server while it is online, even when another is newer.
  EXPECT_EQ(pick(Json::array({srv("a", true, 1), srv("b", true, 5), phone}), "a"), "a");
  // Moves when its server goes offline and another is online.
  EXPECT_EQ(pick(Json::array({srv("a", false, 9), srv("b", true, 5)}), "a"), "b");
  // Stays when all are offline.
  EXPECT_EQ(pick(Json::array({srv("a", false, 1), srv("b", false, 5)}), "a"), "a");
  // Without a current one: the greatest (online, last seen); the first on a tie.
  EXPECT_EQ(pick(Json::array({srv("a", true, 5), srv("b", true, "5")}), std::nullopt), "a");
  EXPECT_EQ(pick(Json::array({srv("a", false, 50), srv("b", true, "x")}), std::nullopt), "b");
  // The followed one is gone: the best remaining; a map works as a list does.
  EXPECT_EQ(pick(Json{{"b", srv("b", false, 2)}, {"c", srv("c", false, 3)}}, "a"), "c");
  EXPECT_EQ(pick(Json::array({phone}), std::nullopt), "none");

  EXPECT_EQ(layout_columns(99), 0);
  EXPECT_EQ(layout_columns(959), 1);
  EXPECT_EQ(layout_columns(960), 2);
  EXPECT_EQ(problems_wrap(300), 220);
  EXPECT_EQ(problems_wrap(1000), 804);
  EXPECT_EQ(banner_wrap(1000), 780);
}

TEST(ServerFormat, SharedNumberFormats) {
  EXPECT_EQ(fmt_kbit(9.5), "9.5 kbit/s");
  EXPECT_EQ(fmt_kbit(10), "10 kbit/s");
  EXPECT_EQ(fmt_kbit(1500), "1.5 Mbit/s");
  EXPECT_EQ(fmt_kbit(2'500'000), "2.5 Gbit/s");
  EXPECT_EQ(fmt_kbit(-3), "0 kbit/s");
  EXPECT_EQ(fmt_gb(0.85), "850 MB");
  EXPECT_EQ(fmt_gb(12.34), "12.3 GB");
  EXPECT_EQ(fmt_gb(250), "250 GB");
  EXPECT_EQ(fmt_gb(Json()), "—");
}

}  // namespace
}  // namespace pelbo
