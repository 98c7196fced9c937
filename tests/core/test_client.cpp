// The connection loop against the test hub: query, heartbeats, round-trip
// time, back-off, refusals, close 4000, reconnect, stop, lookups, TLS and
// the power signals.
#include <gtest/gtest.h>

#include <condition_variable>

#include "agent_engine.h"
#include "client.h"
#include "executor.h"
#include "telemetry.h"
#include "platform/power_signals.h"
#include "support/engine_run.h"
#include "support/temp_dir.h"

namespace pelbo {
namespace {

using testing::EngineRun;
using testing::HubOptions;
using testing::TestHub;

EngineServices services_with(const std::function<void(EngineServices&)>& fill) {
  EngineServices s;
  fill(s);
  return s;
}

HubOptions tls_hub(const std::string& cert_host = "hub.pelbo.test") {
  HubOptions o;
  o.tls = true;
  o.cert_host = cert_host;
  return o;
}

bool online(EngineRun& run) {
  return run.wait_for([&] { return run.node().connected(); });
}

TEST(Engine, ConnectsWithTheQueryAndSendsDeviceInfo) {
  TestHub hub;
  EngineRun run(hub, services_with([](EngineServices& s) { s.collect_static_specs = [] { return Json{{"cpu_model", "X"}}; }; }));
  run.start();
  ASSERT_TRUE(hub.wait_until([&] { return !hub.frames_of("device_info").empty(); }));
  ASSERT_EQ(hub.handshake_targets().size(), 1u);
  EXPECT_EQ(hub.handshake_targets()[0],
            std::string("/ws/devices?token=") + testing::TEST_KEY +
                "&device_id=pc_my_pc&device_type=pc&name=Work+Laptop&hostname=My+PC&platform=Windows+11"
                "&boot_time=1700000000");
  EXPECT_EQ(hub.frames_of("device_info")[0]["specs"],
            (Json{{"cpu_model", "X"}, {"client_version", "3.3.0"}, {"heartbeat_sec", 2.0}}));
  EXPECT_TRUE(run.wait_log("[+] Connected to Server as 'Work Laptop' (ID: pc_my_pc)"));
  auto statuses = run.statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], std::make_pair(std::string("connecting"), hub.ws_url()));
  EXPECT_EQ(statuses[1], std::make_pair(std::string("online"), hub.ws_url()));
  EXPECT_EQ(run.logs()[0], "[*] Connecting to Pelbo Central Server: " + hub.ws_url() + " ...");
  for (const auto& line : run.logs()) EXPECT_EQ(line.find(testing::TEST_KEY), std::string::npos) << line;
}

TEST(Engine, HeartbeatsFollowTheIntervalAndCarryTheRoundTrip) {
  TestHub hub;
  hub.set_auto_ack(false);
  EngineRun run(hub, services_with([](EngineServices& s) { s.collect_telemetry = [] { return Json{{"cpu_percent", 7}}; }; }));
  run.start();
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("heartbeat").size() == 1; }));
  ASSERT_TRUE(run.clock.wait_scheduled(1));
  EXPECT_DOUBLE_EQ(run.clock.scheduled().back(), 2.0);
  // An ack 123 ms after the heartbeat's own time, then one with a text time (ignored).
  hub.send(Json{{"type", "heartbeat_ack"}, {"client_ts", run.clock.wall() - 0.123}});
  ASSERT_TRUE(run.wait_for([&] { return run.node().latency_ms() == 123; }));
  hub.send(Json{{"type", "heartbeat_ack"}, {"client_ts", "0"}});
  run.clock.advance(2.0);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("heartbeat").size() == 2; }));
  auto beats = hub.frames_of("heartbeat");
  EXPECT_DOUBLE_EQ(beats[1]["ts"].get<double>() - beats[0]["ts"].get<double>(), 2.0);
  EXPECT_TRUE(beats[0]["telemetry"]["last_ping_ms"].is_null());
  EXPECT_EQ(beats[1]["telemetry"], (Json{{"cpu_percent", 7}, {"last_ping_ms", 123}}));
  EXPECT_EQ(beats[1]["device_id"], "pc_my_pc");
  EXPECT_EQ(run.node().last_telemetry()["last_ping_ms"], 123);
  EXPECT_TRUE(run.events().empty());  // acks are not events
}

TEST(Engine, ABrokenHeartbeatReadingIsLoggedAndTheConnectionStays) {
  TestHub hub;
  EngineRun run(hub, services_with([](EngineServices& s) {
    s.collect_telemetry = []() -> Json { throw std::runtime_error("sensor gone"); };
  }));
  run.start();
  ASSERT_TRUE(run.wait_log("[-] Heartbeat error: sensor gone"));
  EXPECT_TRUE(run.node().connected());
}

TEST(Engine, QuickFailuresBackOffAndALastingConnectionStartsOver) {
  TestHub hub;
  hub.set_refusal(500);
  EngineRun run(hub);
  run.start();
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == n; }));
    ASSERT_TRUE(run.clock.wait_scheduled(n));
    if (n < 3) run.clock.advance(run.backoffs().back() + 0.06);  // the log rounds to tenths
  }
  auto waits = run.backoffs();
  for (size_t i = 0; i < 3; ++i) {
    double base = 2.0 * (1 << i);  // 2, 4, 8
    EXPECT_GE(waits[i], base);
    EXPECT_LE(waits[i], base + 0.5);
  }
  EXPECT_TRUE(run.wait_log("[-] Server rejected the connection (server rejected WebSocket connection: HTTP 500)."));
  auto last = run.statuses().back();
  EXPECT_EQ(last.first, "offline");
  EXPECT_EQ(last.second, "Reconnecting in " + std::to_string(static_cast<int>(std::nearbyint(waits[2]))) + "s");

  hub.set_refusal(0);
  run.clock.advance(waits[2] + 0.06);  // the log rounds to tenths
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 1; }));
  run.clock.advance(60.0);  // a connection that lasted a minute
  hub.drop();
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 4; }));
  EXPECT_GE(run.backoffs()[3], 1.0);
  EXPECT_LE(run.backoffs()[3], 1.5);
  auto statuses = run.statuses();
  EXPECT_EQ(statuses[statuses.size() - 2], std::make_pair(std::string("offline"), std::string("Disconnected")));
}

class Refusal : public ::testing::TestWithParam<int> {};

TEST_P(Refusal, RefusedKeyWaitsAtLeastFifteenSecondsUntilAConnectionSucceeds) {
  TestHub hub;
  hub.set_refusal(GetParam());
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  EXPECT_TRUE(run.node().auth_rejected());
  EXPECT_EQ(run.count_logs("[-] The hub rejected this PC's sign-in (HTTP " + std::to_string(GetParam()) +
                           "). Pair this PC again."),
            1);
  ASSERT_TRUE(run.clock.wait_scheduled(1));
  EXPECT_GE(run.backoffs()[0], 15.0);
  EXPECT_EQ(run.statuses().back().first, "unauthorized");
  EXPECT_EQ(run.statuses().back().second.rfind("Reconnecting in 1", 0), 0u);
  run.clock.advance(run.backoffs()[0] + 0.06);  // the log rounds to tenths
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 2; }));
  EXPECT_GE(run.backoffs()[1], 15.0);
  auto statuses = run.statuses();
  bool trying_again = false;
  for (const auto& s : statuses) trying_again |= s == std::make_pair(std::string("unauthorized"), std::string("Trying again"));
  EXPECT_TRUE(trying_again);

  hub.set_refusal(0);
  ASSERT_TRUE(run.clock.wait_scheduled(2));
  run.clock.advance(run.backoffs()[1] + 0.06);  // the log rounds to tenths
  ASSERT_TRUE(online(run));
  EXPECT_FALSE(run.node().auth_rejected());
  EXPECT_EQ(run.node().state(), "online");
}

INSTANTIATE_TEST_SUITE_P(Engine, Refusal, ::testing::Values(401, 403));

TEST(Engine, CloseCode4000StopsForGood) {
  TestHub hub;
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  hub.close(4000, "replaced");
  ASSERT_TRUE(run.wait_ended());
  EXPECT_EQ(run.count_logs("[-] Another Pelbo client for this PC connected; this one is stopping."), 1);
  auto statuses = run.statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[statuses.size() - 2], std::make_pair(std::string("offline"), std::string("Disconnected")));
  EXPECT_EQ(statuses.back(),
            std::make_pair(std::string("offline"), std::string("Replaced by another Pelbo client on this PC")));
  EXPECT_FALSE(run.node().running());
  EXPECT_FALSE(run.node().reconnect());
  EXPECT_TRUE(run.backoffs().empty());
}

TEST(Engine, OtherClosesReconnect) {
  struct Case {
    int code;
    const char* line;  // "" when nothing is logged
  } cases[] = {{1000, ""}, {1011, "[-] Server connection lost (the hub closed the connection with code 1011)."}};
  for (const Case& c : cases) {
    TestHub hub;
    EngineRun run(hub);
    run.start();
    ASSERT_TRUE(online(run));
    ASSERT_TRUE(run.clock.wait_scheduled(1));  // the heartbeat's wait
    ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 1; }));
    hub.close(c.code);
    ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
    EXPECT_EQ(run.count_logs("Server connection lost"), *c.line ? 1 : 0) << c.code;
    if (*c.line) {
      EXPECT_EQ(run.count_logs(c.line), 1);
    }
    EXPECT_FALSE(run.node().latency_ms());
    ASSERT_TRUE(run.clock.wait_scheduled(2));  // the heartbeat's and the back-off's
    run.clock.advance(run.backoffs()[0] + 0.06);  // the log rounds to tenths
    EXPECT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; })) << c.code;
  }
}

TEST(Engine, ReconnectCutsAWaitOrAConnectionShort) {
  TestHub hub;
  hub.set_refusal(500);
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  hub.set_refusal(0);
  ASSERT_TRUE(run.node().reconnect());  // no clock movement: connects at once
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(run.node().reconnect());  // during a connection: closes and connects again without a wait
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
  ASSERT_TRUE(online(run));
  EXPECT_EQ(run.backoffs().size(), 1u);
  EXPECT_EQ(run.count_logs("Server connection lost"), 0);
}

TEST(Engine, StopDuringABackOffEndsTheRun) {
  TestHub hub;
  hub.set_refusal(500);
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  run.node().stop();
  EXPECT_TRUE(run.wait_ended());
  EXPECT_FALSE(run.node().reconnect());
}

TEST(Engine, AddressesThatAreNotNamesSkipTheLookupAndAreNeverSaved) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    TestHub hub;
    std::atomic<int> lookups{0};
    EngineRun run(hub, {}, [&](EngineOptions& o) {
      o.server_url = std::string("ws://") + host + ":" + std::to_string(hub.port()) + "/ws/devices";
      o.resolver = [&](const std::string& h, const std::string& p, bool v4) {
        ++lookups;
        return system_resolve(h, p, v4);
      };
    });
    run.start();
    ASSERT_TRUE(online(run)) << host;
    EXPECT_EQ(lookups, std::string(host) == "localhost" ? 1 : 0);
    EXPECT_TRUE(run.clock.scheduled().size() <= 1u);  // no 2.5 s lookup wait, only the heartbeat
    EXPECT_FALSE(std::filesystem::exists(run.dir / "hub_address.json")) << host;
  }
}

// A resolver the test answers by hand, as late as it likes.
struct SlowResolver {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<LookupAnswer> answer;
  std::vector<bool> ipv4_only;
  void answer_with(LookupAnswer a) {
    {
      std::lock_guard lock(mutex);
      answer = std::move(a);
    }
    cv.notify_all();
  }
  Resolver fn() {
    return [this](const std::string&, const std::string&, bool v4) {
      std::unique_lock lock(mutex);
      ipv4_only.push_back(v4);
      cv.wait(lock, [&] { return answer.has_value(); });
      return *answer;
    };
  }
};

TEST(Engine, SlowLookupDialsTheSavedAddressWithTheCertificateCheckedAgainstTheName) {
  TestHub hub(tls_hub());
  SlowResolver slow;
  EngineRun run(hub, {}, [&](EngineOptions& o) {
    o.resolver = slow.fn();
    o.proxy_configured = [] { return std::optional<bool>(true); };  // lookups are saved even so
  });
  run.dir.write("hub_address.json", R"({"host":"hub.pelbo.test","ip":"127.0.0.1","resolved_at":1})");
  run.start();
  ASSERT_TRUE(run.clock.wait_scheduled(1));
  EXPECT_DOUBLE_EQ(run.clock.scheduled()[0], DNS_FAST_TIMEOUT_SEC);
  run.clock.advance(2.5);
  ASSERT_TRUE(online(run));
  EXPECT_EQ(run.count_logs("[*] DNS for hub.pelbo.test is slow; dialling its last known address 127.0.0.1."), 1);
  // The lookup answers at 10 s with another address, which replaces the saved one.
  run.clock.advance(7.5);
  slow.answer_with(LookupAnswer{{"127.0.0.2"}, ""});
  ASSERT_TRUE(run.wait_for([&] {
    auto j = parse_json(testing::read_text(run.dir / "hub_address.json"));
    return j && (*j)["ip"] == "127.0.0.2";
  }));
  auto j = parse_json(testing::read_text(run.dir / "hub_address.json"));
  EXPECT_EQ((*j)["host"], "hub.pelbo.test");
  EXPECT_DOUBLE_EQ((*j)["resolved_at"].get<double>(), run.clock.wall());
}

TEST(Engine, BehindAProxyThePeerAddressIsNotSaved) {
  for (bool proxied : {false, true}) {
    TestHub hub;
    // The first lookup finds no name; the second, of any address family and
    // so not saved itself, finds the hub.
    std::atomic<int> calls{0};
    EngineRun run(hub, {}, [&](EngineOptions& o) {
      o.server_url = "ws://hub.pelbo.test:" + std::to_string(hub.port()) + "/ws/devices";
      o.resolver = [&](const std::string&, const std::string&, bool) {
        return ++calls == 1 ? LookupAnswer{{}, "Name or service not known"} : LookupAnswer{{"127.0.0.1"}, ""};
      };
      o.proxy_configured = [proxied] { return std::optional<bool>(proxied); };
    });
    run.start();
    ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
    ASSERT_TRUE(run.clock.wait_scheduled(1));
    run.clock.advance(run.backoffs()[0] + 0.06);
    ASSERT_TRUE(run.wait_log("[+] Connected to Server as ")) << proxied;  // logged after the saving
    EXPECT_EQ(std::filesystem::exists(run.dir / "hub_address.json"), !proxied) << proxied;
  }
}

TEST(Engine, FailedLookupFallsBackOrFlipsTheAddressFamily) {
  TestHub hub;
  SlowResolver failing;
  failing.answer_with(LookupAnswer{{}, "Name or service not known"});
  EngineRun run(hub, {}, [&](EngineOptions& o) {
    o.server_url = "ws://hub.pelbo.test:" + std::to_string(hub.port()) + "/ws/devices";
    o.resolver = failing.fn();
  });
  run.start();
  for (size_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == n; }));
    ASSERT_TRUE(run.clock.wait_scheduled(n));
    run.clock.advance(run.backoffs().back() + 0.06);  // the log rounds to tenths
  }
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 3; }));
  EXPECT_EQ(run.count_logs("[-] Could not resolve the hub address (Name or service not known)."), 3);
  std::lock_guard lock(failing.mutex);
  EXPECT_EQ(failing.ipv4_only, (std::vector<bool>{true, false, true}));
}

TEST(Engine, FailedLookupWithASavedAddressDialsIt) {
  TestHub hub;
  SlowResolver failing;
  failing.answer_with(LookupAnswer{{}, "Temporary failure in name resolution"});
  EngineRun run(hub, {}, [&](EngineOptions& o) {
    o.server_url = "ws://hub.pelbo.test:" + std::to_string(hub.port()) + "/ws/devices";
    o.resolver = failing.fn();
  });
  run.dir.write("hub_address.json", R"({"host":"hub.pelbo.test","ip":"127.0.0.1"})");
  run.start();
  ASSERT_TRUE(online(run));
  EXPECT_EQ(run.count_logs("[*] DNS lookup for hub.pelbo.test failed (Temporary failure in name resolution); "
                           "dialling its last known address 127.0.0.1."),
            1);
}

TEST(Engine, ACertificateForAnotherNameNeverGoesOnline) {
  TestHub hub(tls_hub("other.pelbo.test"));
  EngineRun run(hub, {}, [&](EngineOptions& o) {
    o.server_url = "wss://hub.pelbo.test:" + std::to_string(hub.port()) + "/ws/devices";
  });
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  EXPECT_FALSE(run.node().connected());
  EXPECT_EQ(run.count_logs("[-] Server rejected the connection ("), 1);
  EXPECT_EQ(hub.sessions(), 0);
  for (const auto& s : run.statuses()) EXPECT_NE(s.first, "online");
}

TEST(Engine, SecureHubWithItsOwnNameConnects) {
  TestHub hub(tls_hub());
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  // The peer's address is saved for the hub's name, unless a proxy is configured.
  auto j = parse_json(testing::read_text(run.dir / "hub_address.json"));
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["ip"], "127.0.0.1");
}

// The engine with the system's power signals wired in as the agent wires
// them; the signals come from the platform's own source.
struct PoweredRun {
  std::shared_ptr<std::atomic<PCClientNode*>> current = std::make_shared<std::atomic<PCClientNode*>>(nullptr);
  EngineRun run;
  explicit PoweredRun(const TestHub& hub)
      : run(hub, services_with([&](EngineServices& s) { s.start_power_events = power_events_service(current); })) {
    current->store(&run.node());
  }
  ~PoweredRun() { current->store(nullptr); }
};

using platform::PowerSignal;
using platform::trigger_power_signal;

TEST(Engine, SleepPausesHeartbeatsAndWakesItselfAfterThirtySeconds) {
  TestHub hub;
  PoweredRun powered(hub);
  EngineRun& run = powered.run;
  run.start();
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("heartbeat").size() == 1; }));
  ASSERT_TRUE(run.clock.wait_scheduled(1));
  ASSERT_EQ(trigger_power_signal(PowerSignal::suspend), 1);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("going_offline").size() == 1; }));
  EXPECT_EQ(hub.frames_of("going_offline")[0]["reason"], "sleep");
  EXPECT_EQ(run.count_logs("[*] The PC is going to sleep; telling the hub."), 1);
  run.clock.advance(2.0);
  ASSERT_TRUE(run.clock.wait_scheduled(2));  // now waiting 0.5 s at a time
  EXPECT_DOUBLE_EQ(run.clock.scheduled()[1], 0.5);
  EXPECT_EQ(hub.frames_of("heartbeat").size(), 1u);
  // No wake signal: after 30 s the engine wakes itself.
  run.clock.advance(29.0);
  ASSERT_TRUE(run.wait_log("[*] The PC woke up; reconnecting to the hub."));
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("heartbeat").size() == 2; }));
}

TEST(Engine, TwoWakeSignalsReconnectOnce) {
  TestHub hub;
  PoweredRun powered(hub);
  EngineRun& run = powered.run;
  run.start();
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 1; }));
  ASSERT_EQ(trigger_power_signal(PowerSignal::suspend), 1);
  ASSERT_EQ(trigger_power_signal(PowerSignal::resume), 1);
  ASSERT_EQ(trigger_power_signal(PowerSignal::resume), 1);
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
  ASSERT_TRUE(online(run));
  EXPECT_EQ(run.count_logs("[*] The PC woke up; reconnecting to the hub."), 1);
  EXPECT_EQ(hub.sessions(), 2);
}

TEST(Engine, SessionEndAnnouncesItAndNoConnectionGivesFalse) {
  TestHub hub;
  PoweredRun powered(hub);
  EngineRun& run = powered.run;
  EXPECT_FALSE(run.node().announce_offline("shutdown"));  // no loop
  run.start();
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 1; }));
  ASSERT_EQ(trigger_power_signal(PowerSignal::logoff), 1);
  ASSERT_EQ(trigger_power_signal(PowerSignal::shutdown), 1);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("going_offline").size() == 2; }));
  auto sent = hub.frames_of("going_offline");
  EXPECT_EQ(sent[0]["reason"], "logoff");
  EXPECT_EQ(sent[1]["reason"], "shutdown");
  EXPECT_TRUE(run.node().announce_offline("shutdown", 5.0));
}

TEST(Engine, ServicesStartOnceAndTheirFailuresAreLogged) {
  TestHub hub;
  std::atomic<int> telemetry{0}, power{0};
  EngineServices services;
  services.start_telemetry = [&] { ++telemetry; };
  services.start_power_events = [&] {
    ++power;
    return true;
  };
  services.start_update_watcher = [](auto, auto get_hub, auto is_running, auto) {
    if (!is_running() || get_hub().second.empty()) throw std::runtime_error("bad hooks");
    throw std::runtime_error("no releases");
  };
  services.start_meeting_bridge = [] { return std::string("port 8765 is taken"); };
  EngineRun run(hub, services);
  run.start();
  ASSERT_TRUE(online(run));
  EXPECT_EQ(run.count_logs("[-] Update checks unavailable: no releases"), 1);
  EXPECT_EQ(run.count_logs("[-] Browser extension link unavailable: port 8765 is taken"), 1);
  EXPECT_EQ(telemetry, 1);
  EXPECT_EQ(power, 1);
}

TEST(Engine, TheAgentsEngineKeepsItsExecutorAndCollectorForItsReaders) {
  TestHub hub;
  EngineRun plain(hub);
  EXPECT_EQ(plain.node().executor(), nullptr);
  EXPECT_EQ(plain.node().collector(), nullptr);

  std::vector<std::string> shown;
  EngineCallbacks callbacks;
  callbacks.notifier = [&](const std::string& title, const std::string& message, const std::string& query) {
    shown.push_back(title + "|" + message + "|" + query);
  };
  EngineOptions options;
  options.server_url = hub.ws_url();
  const std::shared_ptr<PCClientNode> node = make_agent_node(callbacks, options);
  ASSERT_NE(node->executor(), nullptr);
  EXPECT_EQ(node->collector(), &get_collector());
  // The executor's pop-ups are the engine's notifier.
  node->executor()->_notify_user("Volume", "Muted.", "mute it");
  EXPECT_EQ(shown, std::vector<std::string>{"\xE2\x9A\xA1 Volume|Muted.|mute it"});
}

}  // namespace
}  // namespace pelbo
