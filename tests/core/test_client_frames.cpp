// What travels over a connection: actions and their replies, the account
// mirror, the frame size limit, reminders, token rotation, requests, and the
// hub REST calls.
#include <gtest/gtest.h>

#include <condition_variable>

#include "client.h"
#include "support/engine_run.h"

namespace pelbo {
namespace {

using testing::EngineRun;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::TestHub;

bool online(EngineRun& run) {
  return run.wait_for([&] { return run.node().connected(); });
}

// An executor whose actions wait until the test lets them finish.
struct GatedExecutor {
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0, most = 0, released = 0, started = 0;
  Json run(const std::string& action, const Json& payload) {
    std::unique_lock lock(mutex);
    int mine = started++;
    ++running;
    most = std::max(most, running);
    cv.notify_all();
    cv.wait(lock, [&] { return released > mine || payload.value("fast", false); });
    --running;
    return Json{{"success", action != "fail"}, {"duration_sec", 0.412}, {"n", mine}};
  }
  void release(int n) {
    std::lock_guard lock(mutex);
    released += n;
    cv.notify_all();
  }
  bool wait_running(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == n; });
  }
};

EngineServices with_executor(GatedExecutor& gate) {
  EngineServices s;
  s.execute_action = [&gate](const std::string& a, const Json& p) { return gate.run(a, p); };
  return s;
}

TEST(EngineActions, FiveSlowActionsRunFourAtATimeAndAllAreAnswered) {
  TestHub hub;
  GatedExecutor gate;
  EngineRun run(hub, with_executor(gate));
  run.start();
  ASSERT_TRUE(online(run));
  for (int i = 1; i <= 5; ++i) hub.send(Json{{"req_id", "r" + std::to_string(i)}, {"action", "get_pc_status"}});
  ASSERT_TRUE(run.wait_for([&] { return run.count_logs("[PC] Received task: get_pc_status (Req: r5)") == 1; }));
  ASSERT_TRUE(gate.wait_running(4));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started, 4);  // the fifth waits for a slot
  }
  // Heartbeats go on while every slot is taken.
  size_t beats = hub.frames_of("heartbeat").size();
  ASSERT_TRUE(run.clock.wait_scheduled(1));
  run.clock.advance(2.0);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("heartbeat").size() > beats; }));

  gate.release(1);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("reply").size() == 1; }));
  ASSERT_TRUE(gate.wait_running(4));  // the fifth took the freed slot
  gate.release(4);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("reply").size() == 5; }));
  EXPECT_EQ(gate.most, MAX_PARALLEL_ACTIONS);
  auto first = hub.frames_of("reply")[0];
  EXPECT_NE(first["req_id"], "r5");  // the fifth only started once a slot was free
  EXPECT_EQ(first["device_id"], "pc_my_pc");
  EXPECT_TRUE(first["timestamp"].is_number());
  EXPECT_EQ(first["result"]["n"], 0);
  ASSERT_TRUE(run.wait_for([&] { return run.count_logs("[PC] get_pc_status ok in 0.412s") == 5; }));
  auto logs = run.logs();
  for (int i = 1; i <= 5; ++i) {
    auto it = std::find(logs.begin(), logs.end(), "[PC] Received task: get_pc_status (Req: r" + std::to_string(i) + ")");
    ASSERT_NE(it, logs.end());
  }
  EXPECT_EQ(run.node().actions_handled(), 5);
}

TEST(EngineActions, FailuresAndThrowingExecutorsAreAnswered) {
  TestHub hub;
  EngineServices services;
  services.execute_action = [](const std::string& action, const Json&) -> Json {
    if (action == "boom") throw std::runtime_error("disk on fire");
    return Json{{"success", false}, {"error", "No."}};
  };
  EngineRun run(hub, services);
  run.start();
  ASSERT_TRUE(online(run));
  hub.send(Json{{"req_id", "a"}, {"action", "boom"}});
  hub.send(Json{{"req_id", "b"}, {"action", "Telemetry"}, {"type", "heartbeat_ack"}, {"payload", nullptr}});
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("reply").size() == 2; }));
  for (const Json& reply : hub.frames_of("reply")) {
    if (reply["req_id"] == "a") EXPECT_EQ(reply["result"], (Json{{"success", false}, {"error", "disk on fire"}}));
    else EXPECT_EQ(reply["result"], (Json{{"success", false}, {"error", "No."}}));
  }
  ASSERT_TRUE(run.wait_log("[PC] boom failed in ?s"));
  EXPECT_TRUE(run.wait_log("[PC] Telemetry failed in ?s"));
  EXPECT_TRUE(run.events().empty());
}

TEST(EngineActions, AReplyGoesOutOnTheConnectionOpenWhenTheActionEnds) {
  TestHub hub;
  GatedExecutor gate;
  EngineRun run(hub, with_executor(gate));
  run.start();
  ASSERT_TRUE(online(run));
  hub.send(Json{{"req_id", "old"}, {"action", "slow"}});
  ASSERT_TRUE(gate.wait_running(1));
  ASSERT_TRUE(run.node().reconnect());
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2 && hub.session_open(); }));
  ASSERT_TRUE(online(run));
  gate.release(1);
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("reply").size() == 1; }));
  EXPECT_EQ(hub.frames_of("reply")[0]["req_id"], "old");
}

TEST(EngineFrames, NonObjectsAreSkippedAndOtherFramesBecomeEvents) {
  TestHub hub;
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 1; }));  // the hub's side is open too
  hub.send_raw("not json");
  hub.send_raw("[1,2,3]");
  hub.send_raw(R"({"type":"presence_alert","event":"online"})", true);  // a byte frame holding JSON
  hub.send(Json{{"req_id", "x"}, {"action", ""}, {"type", "custom"}});
  hub.send(Json{{"type", "command_result"}, {"request_id", "unknown"}, {"result", {{"reply", "hi"}}}});
  ASSERT_TRUE(run.wait_for([&] { return run.events().size() == 2; }));
  EXPECT_EQ(run.events()[0]["type"], "presence_alert");
  EXPECT_EQ(run.events()[1]["type"], "custom");
  EXPECT_TRUE(run.node().connected());
}

TEST(EngineFrames, TheMirrorIsReplacedWhole) {
  TestHub hub;
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  Json activity = Json::array();
  for (int i = 0; i < 120; ++i) activity.push_back(Json{{"id", "a" + std::to_string(i)}});
  hub.send(Json{{"type", "snapshot"},
                {"devices",
                 {Json{{"device_id", "phone"}, {"name", "Old"}, {"online", true}, {"battery", 80}},
                  Json{{"name", "no id"}}, Json{{"device_id", "phone"}, {"name", "Phone"}, {"online", true}}}},
                {"activity", activity}});
  ASSERT_TRUE(run.wait_for([&] { return run.events().size() == 1; }));
  auto before = run.node().devices();
  EXPECT_EQ(*before, (Json{{"phone", {{"device_id", "phone"}, {"name", "Phone"}, {"online", true}}}}));
  EXPECT_EQ(run.node().activity()->size(), MAX_ACTIVITY);
  EXPECT_EQ(*run.node().server_info(), Json::object());

  hub.send(Json{{"type", "device_offline"}, {"device_id", "ghost"}});
  hub.send(Json{{"type", "device_offline"}, {"device_id", "phone"}});
  hub.send(Json{{"type", "device_discovered"}, {"device", {{"device_id", "srv"}, {"device_type", "server"}}}});
  hub.send(Json{{"type", "activity"}, {"entry", {{"id", "a5"}, {"status", "done"}}}});
  ASSERT_TRUE(run.wait_for([&] { return run.events().size() == 5; }));
  auto after = run.node().devices();
  EXPECT_EQ((*before)["phone"]["online"], true);  // the old object never changed
  EXPECT_EQ((*after)["phone"],
            (Json{{"device_id", "phone"}, {"name", "Phone"}, {"online", false}, {"status", "offline"}}));
  EXPECT_FALSE(after->contains("ghost"));
  EXPECT_EQ((*after)["srv"]["device_type"], "server");
  auto feed = run.node().activity();
  EXPECT_EQ(feed->size(), MAX_ACTIVITY);
  EXPECT_EQ((*feed)[0], (Json{{"id", "a5"}, {"status", "done"}}));
  int fives = 0;
  for (const Json& e : *feed) fives += e["id"] == "a5";
  EXPECT_EQ(fives, 1);
}

TEST(EngineFrames, ABrokenSnapshotEndsTheConnectionAndItReconnects) {
  TestHub hub;
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(run.clock.wait_scheduled(1));  // the heartbeat's wait
  hub.send(Json{{"type", "snapshot"}, {"devices", 5}});
  ASSERT_TRUE(run.wait_log("[-] Unexpected client error: "));
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  ASSERT_TRUE(run.clock.wait_scheduled(2));  // and the back-off's
  run.clock.advance(run.backoffs()[0] + 0.06);  // the log rounds to tenths
  EXPECT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
}

// An event frame of exactly `bytes` bytes.
std::string frame_of_size(size_t bytes) {
  const std::string head = R"({"type":"bulk","pad":")", tail = R"("})";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

TEST(EngineFrames, AnEightMebibyteFrameIsReadAndOneByteMoreEndsTheConnection) {
  const size_t LIMIT = 8388608;  // 8 MiB, written out so that the engine's constant is checked too
  TestHub hub;
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  ASSERT_TRUE(run.clock.wait_scheduled(1));  // the heartbeat's wait
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 1; }));
  auto events = [&] { return run.events().size(); };

  ASSERT_TRUE(hub.send_raw(frame_of_size(LIMIT)));
  hub.send(Json{{"type", "after_bulk"}});  // read on the same connection
  ASSERT_TRUE(run.wait_for([&] { return events() == 2; }));
  EXPECT_EQ(dump_json(run.events()[0]).size(), LIMIT);
  EXPECT_EQ(run.events()[1]["type"], "after_bulk");
  EXPECT_TRUE(run.node().connected());
  EXPECT_TRUE(run.backoffs().empty());

  ASSERT_TRUE(hub.send_raw(frame_of_size(LIMIT + 1)));
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  EXPECT_EQ(run.count_logs("[-] Server connection lost ("), 1);
  EXPECT_FALSE(run.node().connected());
  EXPECT_EQ(events(), 2u);
  EXPECT_TRUE(hub.wait_until([&] { return !hub.session_open(); }));
  ASSERT_TRUE(run.clock.wait_scheduled(2));  // and the back-off's
  run.clock.advance(run.backoffs()[0] + 0.06);  // the log rounds to tenths
  EXPECT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
  EXPECT_TRUE(online(run));
}

TEST(EngineFrames, RemindersAndTheMorningCall) {
  struct Case {
    Json frame;
    std::vector<std::string> notices;  // title | message
    std::vector<std::string> spoken;
  } cases[] = {
      {Json{{"type", "reminder_due"}, {"message", "Stretch"}}, {"⏰ Reminder|Stretch"}, {"Reminder: Stretch"}},
      {Json{{"type", "reminder_due"}, {"title", "Call"}, {"message", "Mum"}}, {"⏰ Call|Mum"}, {"Call: Mum"}},
      {Json{{"type", "morning_call_due"}}, {"☀️ Morning briefing|"}, {}},
  };
  for (const Case& c : cases) {
    TestHub hub;
    std::mutex m;
    std::vector<std::string> notices, spoken;
    EngineServices services;
    services.notice = [&](const std::string& t, const std::string& msg) {
      std::lock_guard lock(m);
      notices.push_back(t + "|" + msg);
    };
    services.speak = [&](const std::string& text) {
      std::lock_guard lock(m);
      spoken.push_back(text);
    };
    EngineRun run(hub, services);
    run.start();
    ASSERT_TRUE(online(run));
    hub.send(c.frame);
    ASSERT_TRUE(run.wait_for([&] { return run.events().size() == 1; }));
    std::lock_guard lock(m);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(spoken, c.spoken);
    if (c.frame["type"] == "reminder_due") {
      EXPECT_EQ(run.count_logs("[Reminder] " + c.frame["message"].get<std::string>()), 1);
    }
  }
}

TEST(EngineFrames, WithoutANoticeServiceTheNotifierGetsTheLightningTitle) {
  TestHub hub;
  std::mutex m;
  std::vector<std::string> seen;
  EngineRun run(hub, {}, [&](EngineOptions& o) { o.speak_reminders = false; });
  // The callbacks of EngineRun are fixed; use a node of our own for the notifier.
  EngineCallbacks cb;
  cb.notifier = [&](const std::string& t, const std::string& msg, const std::string& q) {
    std::lock_guard lock(m);
    seen.push_back(t + "|" + msg + "|" + q);
  };
  EngineOptions o;
  o.server_url = hub.ws_url();
  o.token = testing::TEST_KEY;
  o.device_id = "pc_x";
  o.device_name = "X";
  o.clock = &run.clock;
  o.timers = &run.clock;
  o.hub_address_file = run.dir / "a.json";
  PCClientNode node(cb, o);
  std::thread t([&] { node.run(); });
  ASSERT_TRUE(run.wait_for([&] { return node.connected(); }));
  hub.send(Json{{"type", "reminder_due"}, {"title", "Tea"}, {"message", "Now"}});
  bool got = run.wait_for([&] {
    std::lock_guard lock(m);
    return !seen.empty();
  });
  node.stop();
  t.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(seen[0], "⚡ ⏰ Tea|Now|");
}

TEST(EngineToken, ARotatedKeyIsSavedAndUsedAtTheNextConnection) {
  TestHub hub;
  std::vector<std::string> stored;
  EngineRun run(hub, {}, [&](EngineOptions& o) { o.store_token = [&](const std::string& k) { stored.push_back(k); }; });
  run.dir.write("user.env", "# mine\n  PELBO_REMOTE_TOKEN=old-key-0123456789xyz\nPELBO_PC_NAME=Desk\n");
  run.start();
  ASSERT_TRUE(online(run));
  const std::string fresh = "NEWKEY-abcdefghij-0123456789";
  struct Case {
    std::string token;
  } ignored[] = {{"short-key-19-chars!"}, {testing::TEST_KEY}, {std::string("  ") + testing::TEST_KEY + " "}};
  for (const Case& c : ignored) hub.send(Json{{"type", "token_update"}, {"token", c.token}});
  hub.send(Json{{"type", "token_update"}});
  hub.send(Json{{"type", "token_update"}, {"token", "evil-key-0123456789\nPELBO_SERVER_URL=ws://x"}});
  hub.send(Json{{"type", "token_update"}, {"token", "  " + fresh + "  "}});
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
  ASSERT_TRUE(online(run));
  EXPECT_EQ(run.node().token(), fresh);
  EXPECT_EQ(stored, std::vector<std::string>{fresh});
  EXPECT_EQ(run.count_logs("[+] The hub issued a new access token; saved it and reconnecting."), 1);
  EXPECT_EQ(run.count_logs("cannot be stored safely"), 1);
  for (const auto& line : run.logs()) EXPECT_EQ(line.find("evil-key"), std::string::npos);
  EXPECT_NE(hub.handshake_targets()[1].find("token=" + fresh + "&"), std::string::npos);
  EXPECT_EQ(testing::read_text(run.dir / "package.env"), "PELBO_REMOTE_TOKEN='" + fresh + "'\n");
  EXPECT_EQ(testing::read_text(run.dir / "user.env"),
            "# mine\nPELBO_REMOTE_TOKEN='" + fresh + "'\nPELBO_PC_NAME=Desk\n");
  EXPECT_TRUE(run.events().empty());
}

TEST(EngineToken, TheUserFileIsOnlyWrittenWhenItExists) {
  TestHub hub;
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  hub.send(Json{{"type", "token_update"}, {"token", "NEWKEY-abcdefghij-0123456789"}});
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2; }));
  EXPECT_TRUE(std::filesystem::exists(run.dir / "package.env"));
  EXPECT_FALSE(std::filesystem::exists(run.dir / "user.env"));
}

TEST(EngineRequests, CommandsAndActionsTravelAsSendToDevice) {
  TestHub hub;
  hub.on_frame([&](const Json& f) {
    if (member(f, "type") != "send_to_device") return;
    if (f.contains("action"))
      hub.send(Json{{"type", "command_result"}, {"request_id", f["request_id"]}, {"result", nullptr}});
    else
      hub.send(Json{{"type", "command_result"}, {"request_id", f["request_id"]}, {"result", {{"reply", "Done."}}}});
  });
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  std::promise<Json> called_back;
  auto command = run.node().submit(run.node().send_command("open notes"),
                                   [&](const Json& r) { called_back.set_value(r); });
  ASSERT_TRUE(command);
  ASSERT_EQ(command->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(command->get(), (Json{{"reply", "Done."}}));
  EXPECT_EQ(called_back.get_future().get(), (Json{{"reply", "Done."}}));
  auto action = run.node().submit(run.node().send_action("phone", "ring"));
  ASSERT_TRUE(action);
  ASSERT_EQ(action->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(action->get(), Json::object());

  auto sent = hub.frames_of("send_to_device");
  ASSERT_EQ(sent.size(), 2u);
  std::string id = sent[0]["request_id"];
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  sent[0].erase("request_id");
  EXPECT_EQ(sent[0], (Json{{"type", "send_to_device"},
                           {"target_device_id", "pc_my_pc"},
                           {"payload", {{"query", "open notes"}, {"return_audio", false}, {"session_id", "pc_app"}}}}));
  EXPECT_EQ(sent[1]["action"], "ring");
  EXPECT_EQ(sent[1]["payload"], Json::object());
}

TEST(EngineRequests, OfflineTimeoutAndDisconnected) {
  TestHub hub;
  EngineRun run(hub);
  EXPECT_FALSE(run.node().submit(run.node().send_command("hi")));  // no loop: no future, nothing runs
  hub.set_refusal(500);
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.backoffs().size() == 1; }));
  auto offline = run.node().submit(run.node().send_command("hi"));
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->get()["error"], "OFFLINE");
  EXPECT_EQ(offline->get()["reply"], "Not connected to the Pelbo hub.");
  EXPECT_TRUE(hub.frames_of("send_to_device").empty());

  hub.set_refusal(0);
  ASSERT_TRUE(run.node().reconnect());
  ASSERT_TRUE(online(run));
  auto slow = run.node().submit(run.node().send_action("srv", "backup", Json::object(), 300));
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("send_to_device").size() == 1; }));
  ASSERT_TRUE(run.clock.wait_scheduled(3));
  run.clock.advance(COMMAND_TIMEOUT_SEC + 1);  // the longer wait has not run out
  EXPECT_EQ(slow->wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  run.clock.advance(300);
  ASSERT_EQ(slow->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(slow->get()["error"], "TIMEOUT");

  auto cut = run.node().submit(run.node().send_command("hi"));
  ASSERT_TRUE(hub.wait_until([&] { return hub.frames_of("send_to_device").size() == 2; }));
  hub.drop();
  ASSERT_EQ(cut->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(cut->get(), (Json{{"success", false}, {"error", "DISCONNECTED"}, {"reply", "Disconnected from hub."}}));
}

TEST(EngineRest, RequestsCarryTheKeyAndFailuresComeBackAsRecords) {
  TestHub hub;
  hub.set_rest_handler([](const RecordedRequest& r) {
    RestAnswer a;
    if (r.target.find("/json404") != std::string::npos) {
      a.status = 404;
      a.body = R"({"detail":"gone"})";
    } else if (r.target.find("/html404") != std::string::npos) {
      a.status = 404;
      a.body = "<html>nope</html>";
      a.content_type = "text/html";
    } else if (r.target.find("/moved") != std::string::npos) {
      a.status = 302;
      a.body = "";
      a.headers["Location"] = "/api/v1/elsewhere";
    } else if (r.target.find("/text") != std::string::npos) {
      a.body = "plain";
    } else {
      a.body = R"({"success":true})";
    }
    return a;
  });
  EngineRun run(hub);
  PCClientNode& node = run.node();
  EXPECT_EQ(node.http_base_url(), hub.http_url());
  EXPECT_EQ(node.api_request("POST", "/api/v1/ok", Json{{"a", 1}}), (Json{{"success", true}}));
  EXPECT_EQ(node.api_request("GET", "/api/v1/json404"), (Json{{"detail", "gone"}}));
  EXPECT_EQ(node.api_request("GET", "/api/v1/html404"), (Json{{"success", false}, {"error", "HTTP 404"}}));
  Json moved = node.api_request("GET", "/api/v1/moved");
  EXPECT_FALSE(succeeded(moved));
  Json plain = node.api_request("GET", "/api/v1/text");
  EXPECT_FALSE(succeeded(plain));
  auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 5u);  // the redirect was not followed
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers["authorization"], std::string("Bearer ") + testing::TEST_KEY);
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  EXPECT_EQ(requests[0].headers["x-pelbo-client"], "pc");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_TRUE(requests[1].body.empty());

  TestHub closed;
  EngineRun nowhere(closed, {}, [](EngineOptions& o) { o.server_url = "ws://127.0.0.1:1/ws/devices"; });
  Json down = nowhere.node().api_request("GET", "/api/v1/x");
  EXPECT_FALSE(succeeded(down));
  EXPECT_FALSE(pelbo::text(down["error"]).empty());
}

TEST(EngineRest, RemoveAndRenameUpdateTheMirror) {
  TestHub hub;
  hub.set_rest_handler([](const RecordedRequest&) { return RestAnswer{200, R"({"success":true})", "application/json", {}}; });
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(online(run));
  hub.send(Json{{"type", "snapshot"},
                {"devices", {Json{{"device_id", "a b/c"}, {"name", "A"}}, Json{{"device_id", "d"}, {"name", "D"}}}}});
  ASSERT_TRUE(run.wait_for([&] { return run.node().devices()->size() == 2; }));
  EXPECT_TRUE(succeeded(run.node().update_device_name("d", "Desk")));
  EXPECT_EQ((*run.node().devices())["d"]["name"], "Desk");
  EXPECT_TRUE(succeeded(run.node().remove_device("a b/c")));
  EXPECT_FALSE(run.node().devices()->contains("a b/c"));
  auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].target, "/api/v1/account/devices/d");
  EXPECT_EQ(requests[0].body, R"({"name":"Desk","label":"Desk"})");
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].target, "/api/v1/account/devices/a%20b%2Fc");
}

}  // namespace
}  // namespace pelbo
