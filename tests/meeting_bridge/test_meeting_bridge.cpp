#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/paths.h"
#include "base/process.h"
#include "config.h"
#include "meeting_bridge/bridge_server.h"
#include "meeting_bridge/meeting_bridge.h"
#include "meeting_bridge/scoped_folders.h"
#include "support/bridge_client.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::meeting_bridge;
using pelbo::testing::ExtensionClient;
using pelbo::testing::FakeClock;
using pelbo::testing::TempDir;

namespace {

// Waits (real time, generously) for what the bridge's thread does next.
bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 10000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

const std::string CODE = "pairing-code-for-the-tests-0123456789";

std::string hello(const std::string& code = CODE, const std::string& browser = "chrome", const std::string& version = "1.2") {
  return dump_json(Json{{"t", "hello"}, {"token", code}, {"browser", browser}, {"version", version}});
}

struct BridgeTest : ::testing::Test {
  pelbo::testing::ScopedDataFolder data;
  FakeClock clock;  // the lost rule's clock and a join's wait: both move only when told

  std::unique_ptr<MeetingBridge> make(BridgeTimes times = {}, PostCall post = {}) {
    BridgeOptions options;
    options.port = 0;
    options.token = CODE;
    options.times = times;
    options.clock = &clock;
    options.wait_sleeper = &clock;
    options.post = post ? post : [](const std::string&, const Json&, double) { return false; };
    options.launch = [this] {
      ++launches;
      return false;
    };
    return std::make_unique<MeetingBridge>(options);
  }
  std::unique_ptr<MeetingBridge> started(BridgeTimes times = {}) {
    auto bridge = make(times);
    EXPECT_TRUE(bridge->start()) << bridge->error();
    return bridge;
  }
  // A client that paired and got its welcome.
  std::unique_ptr<ExtensionClient> paired(MeetingBridge& bridge, const std::string& browser = "chrome",
                                          const std::string& version = "1.2") {
    auto client = std::make_unique<ExtensionClient>();
    EXPECT_TRUE(client->open(bridge.port()));
    client->send(hello(CODE, browser, version));
    EXPECT_EQ(client->read(), R"({"t":"welcome"})");
    return client;
  }
  int launches = 0;
};

TEST(MeetingBridgeSettings, PortAndOrigin) {
  EXPECT_EQ(parse_port(std::nullopt), 47831);
  EXPECT_EQ(parse_port(""), 47831);
  EXPECT_EQ(parse_port(" 0 "), 0);
  EXPECT_EQ(parse_port("8765"), 8765);
  EXPECT_THROW(parse_port("80a"), std::runtime_error);
  EXPECT_THROW(parse_port("47831.5"), std::runtime_error);
  EXPECT_TRUE(extension_origin("chrome-extension://abcdefghijklmnopabcdefghijklmnop"));
  for (const char* bad : {"https://meet.google.com", "chrome-extension://abcdefghijklmnopabcdefghijklmnoq",
                          "chrome-extension://abcdefghijklmnopabcdefghijklmno", "CHROME-EXTENSION://abcdefghijklmnopabcdefghijklmnop",
                          "chrome-extension://abcdefghijklmnopabcdefghijklmnop/", ""}) {
    EXPECT_FALSE(extension_origin(bad)) << bad;
  }
}

TEST_F(BridgeTest, StartsOnceOnAChosenPortAndReportsAFailedStart) {
  auto bridge = started();
  EXPECT_GT(bridge->port(), 0);
  EXPECT_TRUE(bridge->start());
  Json status = bridge->status();
  EXPECT_EQ(status["port"], bridge->port());
  EXPECT_EQ(status["listening"], true);
  EXPECT_EQ(status["extension_connected"], false);

  BridgeOptions taken;
  taken.port = bridge->port();
  taken.token = CODE;
  MeetingBridge second(taken);
  EXPECT_FALSE(second.start());
  EXPECT_EQ(second.error().rfind("bind: ", 0), 0u) << second.error();
  Json down = second.join(Json{{"job", "abcd"}, {"url", "https://zoom.us/j/1"}});
  EXPECT_EQ(down["error"], "BRIDGE_DOWN");
  EXPECT_EQ(down["message"], "The Pelbo PC app couldn't open its browser link (" + second.error() + ").");
  Json status2 = second.status();
  EXPECT_EQ(status2["listening"], false);
  EXPECT_EQ(status2["message"],
            "The browser extension isn't connected. Open Chrome or Edge, install the Pelbo extension and paste the "
            "pairing code.");

  BridgeOptions outside;
  outside.port = 70000;
  outside.token = CODE;
  MeetingBridge third(outside);
  EXPECT_FALSE(third.start());
  EXPECT_EQ(third.error(), "port: 70000 lies outside the range of TCP ports");
}

TEST_F(BridgeTest, OnlyAnExtensionsOriginGetsThroughTheHandshake) {
  auto bridge = started();
  EXPECT_EQ(pelbo::testing::handshake_status(bridge->port(), "https://meet.google.com"), 403);
  EXPECT_EQ(pelbo::testing::handshake_status(bridge->port(), std::nullopt), 403);
  EXPECT_EQ(pelbo::testing::handshake_status(bridge->port(), pelbo::testing::EXTENSION_ORIGIN), 101);
  ExtensionClient page;
  EXPECT_FALSE(page.open(bridge->port(), "https://meet.google.com"));
  EXPECT_FALSE(bridge->connected());
}

TEST_F(BridgeTest, TheFirstFrameMustBeAHelloWithThePairingCode) {
  BridgeTimes times;
  times.hello_timeout = 0.2;
  auto bridge = started(times);
  auto first = paired(*bridge, "edge", "3.0");
  EXPECT_TRUE(bridge->connected());

  // Silence gets a plain close and no frame.
  ExtensionClient silent;
  ASSERT_TRUE(silent.open(bridge->port()));
  EXPECT_TRUE(silent.read_to_close().empty());
  EXPECT_EQ(silent.code, 1000);
  EXPECT_EQ(silent.reason, "");

  const std::string rejected = R"({"t":"rejected","reason":"The pairing code is wrong. Copy it again from the Pelbo PC app."})";
  for (const std::string& frame : {hello("wrong-code-for-the-tests-0123456789"), hello(CODE.substr(1)),
                                   std::string(R"({"t":"ping"})"), std::string(R"({"t":"hello"})")}) {
    ExtensionClient other;
    ASSERT_TRUE(other.open(bridge->port()));
    other.send(frame);
    EXPECT_EQ(other.read_to_close(), std::vector<std::string>{rejected}) << frame;
    EXPECT_EQ(other.code, 1008);
    EXPECT_EQ(other.reason, "bad pairing code");
  }
  ExtensionClient not_json;
  ASSERT_TRUE(not_json.open(bridge->port()));
  not_json.send("hello?");
  EXPECT_TRUE(not_json.read_to_close().empty());
  EXPECT_EQ(not_json.code, 1000);

  // The paired extension is untouched by all of that.
  EXPECT_TRUE(bridge->connected());
  EXPECT_EQ(bridge->browser(), "edge");
  first->send(R"({"t":"ping"})");
  EXPECT_EQ(first->read(), R"({"t":"pong"})");
  EXPECT_EQ(_state()["browser"], "edge");  // remembered for the next browser start
}

TEST_F(BridgeTest, TheNewestPairedConnectionWinsWithoutStartingTheLostClock) {
  auto bridge = started();
  auto first = paired(*bridge, "chrome", "1.0");
  bridge->_on_extension(Json{{"t", "state"}, {"job", "job-1"}, {"state", "in_call"}});
  auto second = paired(*bridge, "edge", "2.0");
  EXPECT_FALSE(first->read());
  EXPECT_EQ(first->code, 1000);
  EXPECT_EQ(first->reason, "another connection took over");
  EXPECT_EQ(bridge->browser(), "edge");
  EXPECT_EQ(bridge->version(), "2.0");
  clock.advance(1000);
  bridge->_check_lost();
  EXPECT_EQ(bridge->jobs()["job-1"].state, "in_call");
  EXPECT_TRUE(bridge->connected());

  // The current one leaving does start it.
  second.reset();
  ASSERT_TRUE(eventually([&] { return !bridge->connected(); }));
  clock.advance(89);
  bridge->_check_lost();
  EXPECT_EQ(bridge->jobs()["job-1"].state, "in_call");
  clock.advance(1);
  bridge->_check_lost();
  EXPECT_EQ(bridge->jobs()["job-1"].state, "lost");
}

TEST_F(BridgeTest, FramesTooLargeOrNotObjectsEndTheConnectionAndOthersAreSkipped) {
  auto bridge = started();
  {
    auto client = paired(*bridge);
    client->send(std::string(MAX_FRAME_BYTES + 1, ' '));
    EXPECT_FALSE(client->read());
    EXPECT_EQ(client->code, 1009);
  }
  {
    auto client = paired(*bridge);
    client->send(std::string(MAX_FRAME_BYTES - 2, ' ') + "{}");  // the largest frame passes
    client->send("not json");
    client->send(R"({"t":"status","jobs":"not a list"})");
    client->send(R"({"t":"ping"})");
    EXPECT_EQ(client->read(), R"({"t":"pong"})");
    client->send("[1, 2]");
    EXPECT_FALSE(client->read());
    EXPECT_EQ(client->code, 1000);
  }
}

TEST_F(BridgeTest, AnUnansweredPingGets1011) {
  BridgeTimes times;
  times.ping_every = 0.05;
  times.pong_wait = 0.1;
  times.handshake_timeout = 0.3;
  auto bridge = started(times);
  pelbo::testing::SilentSocket raw;
  ASSERT_TRUE(raw.open(bridge->port(), hello()));
  EXPECT_EQ(raw.close_code(), 1011);
  ASSERT_GE(raw.opcodes.size(), 2u);
  EXPECT_EQ(raw.opcodes[0], 1);  // the welcome
  EXPECT_EQ(raw.opcodes[1], 9);  // a ping
  // A client that answers pings stays.
  auto client = paired(*bridge);
  EXPECT_FALSE(client->read(0.5));
  EXPECT_TRUE(client->timed_out);
  EXPECT_TRUE(bridge->connected());
}

TEST_F(BridgeTest, AtMostSixteenConnectionsWaitForTheirHello) {
  auto bridge = started();
  std::vector<std::unique_ptr<ExtensionClient>> waiting;
  for (size_t i = 0; i < MAX_WAITING_FOR_HELLO; ++i) {
    waiting.push_back(std::make_unique<ExtensionClient>());
    ASSERT_TRUE(waiting.back()->open(bridge->port()));
  }
  ExtensionClient extra;
  EXPECT_FALSE(extra.open(bridge->port()));
  // Once one of them pairs, there is room again.
  waiting.front()->send(hello());
  EXPECT_EQ(waiting.front()->read(), R"({"t":"welcome"})");
  auto next = paired(*bridge);
  EXPECT_TRUE(bridge->connected());
}

TEST_F(BridgeTest, FramesOfTheExtensionFillTheJobTableAndTheOutbox) {
  std::vector<Json> posted;
  auto bridge = make({}, [&](const std::string& path, const Json& body, double) {
    EXPECT_EQ(path, EVENTS_PATH);
    posted.push_back(body);
    return true;
  });
  const std::string forty(40, 's');
  const std::string long_detail(1200, 'd');
  bridge->_on_extension(Json{{"t", "state"}, {"job", ""}, {"state", "x"}});  // ignored
  bridge->_on_extension(Json{{"t", "state"}, {"job", "job-1"}, {"state", forty}, {"detail", 0}});
  bridge->_on_extension(Json{{"t", "state"}, {"job", "job-2"}, {"state", Json{{"a", 1}}}, {"detail", long_detail}});
  bridge->_on_extension(Json{{"t", "caption"}, {"job", ""}, {"speaker", std::string(100, 'p')}, {"text", "hi"}, {"ts", 12.5}});
  bridge->_on_extension(Json{{"t", "spoke"}, {"job", "job-1"}, {"id", 7}, {"ok", "yes"}});
  bridge->_on_extension(Json{{"t", "status"}, {"jobs", Json::array({Json{{"job", "job-3"}, {"state", "waiting"}}, 5,
                                                                   Json{{"job", ""}, {"state", "x"}}})}});
  bridge->_on_extension(Json{{"t", "other"}});
  auto jobs = bridge->jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs["job-1"].state, forty.substr(0, 30));
  EXPECT_EQ(jobs["job-1"].detail, "");
  EXPECT_EQ(jobs["job-2"].state, R"({"a":1})");
  EXPECT_EQ(jobs["job-2"].detail, long_detail.substr(0, 300));
  EXPECT_EQ(jobs["job-3"].state, "waiting");
  ASSERT_TRUE(bridge->_upload_once());
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], (Json{{"events", Json::array({
                                           Json{{"t", "state"}, {"job", "job-1"}, {"state", forty}, {"detail", 0}},
                                           Json{{"t", "state"}, {"job", "job-2"}, {"state", Json{{"a", 1}}},
                                                {"detail", long_detail.substr(0, 1000)}},
                                           Json{{"t", "caption"}, {"job", ""}, {"speaker", std::string(80, 'p')},
                                                {"text", "hi"}, {"ts", 12.5}},
                                           Json{{"t", "spoke"}, {"job", "job-1"}, {"id", "7"}, {"ok", true}, {"error", ""}},
                                       })}}));
  EXPECT_TRUE(bridge->_upload_once());  // nothing queued: nothing posted
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(BridgeTest, TheJobTableKeepsFiveHundredDroppingEndedJobsFirst) {
  auto bridge = make();
  for (size_t i = 0; i < MAX_JOBS; ++i) {
    bridge->_on_extension(Json{{"t", "status"}, {"jobs", {Json{{"job", "job-" + std::to_string(i)}, {"state", "in_call"}}}}});
  }
  bridge->_on_extension(Json{{"t", "state"}, {"job", "job-7"}, {"state", "ended"}});
  bridge->_on_extension(Json{{"t", "state"}, {"job", "new-1"}, {"state", "opening"}});
  auto jobs = bridge->jobs();
  EXPECT_EQ(jobs.size(), MAX_JOBS);
  EXPECT_FALSE(jobs.contains("job-7"));
  EXPECT_TRUE(jobs.contains("job-0"));
  bridge->_on_extension(Json{{"t", "state"}, {"job", "new-2"}, {"state", "opening"}});
  jobs = bridge->jobs();
  EXPECT_FALSE(jobs.contains("job-0"));  // no ended job left: the oldest goes
  EXPECT_TRUE(jobs.contains("new-1"));
}

TEST_F(BridgeTest, TheLostRuleFiresOncePerAbsence) {
  auto bridge = started();
  auto client = paired(*bridge);
  for (const char* state : {"in_call", "ended", "failed", "left", "lost", "waiting"}) {
    bridge->_on_extension(Json{{"t", "status"}, {"jobs", {Json{{"job", std::string("job-") + state}, {"state", state}}}}});
  }
  client.reset();
  ASSERT_TRUE(eventually([&] { return !bridge->connected(); }));
  clock.advance(LOST_AFTER_SEC);
  bridge->_check_lost();
  auto jobs = bridge->jobs();
  EXPECT_EQ(jobs["job-in_call"].state, "lost");
  EXPECT_EQ(jobs["job-waiting"].state, "lost");
  EXPECT_EQ(jobs["job-ended"].state, "ended");
  EXPECT_EQ(jobs["job-failed"].state, "failed");
  clock.advance(1000);
  bridge->_check_lost();  // already fired for this absence
  Json status = bridge->status();
  EXPECT_EQ(status["jobs"]["job-in_call"], (Json{{"state", "lost"}, {"detail", ""}}));
}

TEST_F(BridgeTest, JoinAndCommandsSendTheirFramesWithDefaultsAndCuts) {
  auto bridge = started();
  // No extension: commands answer at once and start nothing.
  EXPECT_EQ(bridge->command("leave", Json::object()),
            (Json{{"success", false}, {"error", "EXTENSION_NOT_CONNECTED"}, {"message", "The Pelbo browser extension isn't connected."}}));
  EXPECT_EQ(launches, 0);
  auto client = paired(*bridge);
  struct Case {
    Json payload;
    Json frame;
  } joins[] = {
      {Json{{"job", "job-1"}, {"url", "https://zoom.us/j/1"}},
       Json{{"t", "join"}, {"job", "job-1"}, {"url", "https://zoom.us/j/1"}, {"name", "Pelbo"}, {"talk", false},
            {"notes", true}, {"announce", ""}, {"hear", false}}},
      {Json{{"job", std::string(70, 'j')}, {"url", "https://zoom.us/j/2"}, {"name", std::string(70, 'n')}, {"talk", "yes"},
            {"notes", 0}, {"announce", std::string(500, 'a')}, {"hear", 1}},
       Json{{"t", "join"}, {"job", std::string(64, 'j')}, {"url", "https://zoom.us/j/2"}, {"name", std::string(60, 'n')},
            {"talk", true}, {"notes", true}, {"announce", std::string(400, 'a')}, {"hear", true}}},
      {Json{{"job", "job-3"}, {"url", "https://zoom.us/j/3"}, {"name", ""}, {"talk", Json::array()}, {"notes", false}},
       Json{{"t", "join"}, {"job", "job-3"}, {"url", "https://zoom.us/j/3"}, {"name", "Pelbo"}, {"talk", false},
            {"notes", false}, {"announce", ""}, {"hear", false}}},
  };
  for (const auto& c : joins) {
    EXPECT_EQ(bridge->join(c.payload),
              (Json{{"success", true}, {"state", "opening"}, {"message", "Asked the browser to open the meeting."}}));
    EXPECT_EQ(parse_json(client->read().value_or("")), c.frame);
  }
  auto job = bridge->jobs()["job-1"];
  EXPECT_EQ(job.state, "opening");
  EXPECT_EQ(job.url, "https://zoom.us/j/1");
  EXPECT_EQ(bridge->status()["jobs"]["job-1"], (Json{{"state", "opening"}, {"detail", ""}, {"url", "https://zoom.us/j/1"}}));

  struct Command {
    std::string kind;
    Json payload;
    Json frame;
  } commands[] = {
      {"leave", Json::object(), Json{{"t", "leave"}, {"job", ""}}},
      {"chat", Json{{"job", "job-1"}, {"text", std::string(2000, 'c')}}, Json{{"t", "chat"}, {"job", "job-1"}, {"text", std::string(1500, 'c')}}},
      {"speak", Json{{"job", "job-1"}, {"audio", "UklGRg=="}, {"id", 12}},
       Json{{"t", "speak"}, {"job", "job-1"}, {"audio", "UklGRg=="}, {"id", "12"}}},
  };
  for (const auto& c : commands) {
    EXPECT_EQ(bridge->command(c.kind, c.payload), (Json{{"success", true}, {"message", "Sent."}}));
    EXPECT_EQ(parse_json(client->read().value_or("")), c.frame);
  }
  Json status = bridge->status();
  EXPECT_EQ(status["extension_connected"], true);
  EXPECT_EQ(status["message"], "The browser extension is connected (chrome).");
  EXPECT_EQ(launches, 0);
}

TEST_F(BridgeTest, AJoinWithoutTheExtensionStartsTheRememberedBrowserAndWaits) {
  pelbo::testing::ScopedBrowserFolders folders({{"PROGRAMFILES", path_utf8(data.dir / "pf")}});
  const std::filesystem::path chrome = data.dir.write("pf/Google/Chrome/Application/chrome.exe", "");
  _save_state(Json{{"profile", "Pelbo"}});
  pelbo::testing::ScopedFakeRunner runner;

  BridgeOptions options;
  options.port = 0;
  options.token = CODE;
  options.clock = &clock;
  options.wait_sleeper = &clock;  // the wait passes on the fake clock
  MeetingBridge bridge(options);
  Json answer = bridge.join(Json{{"job", "job-1"}, {"url", "https://meet.google.com/abc-defg-hij"}});
  EXPECT_EQ(answer, (Json{{"success", false},
                          {"error", "EXTENSION_NOT_CONNECTED"},
                          {"message", "The Pelbo browser extension isn't connected. Open Chrome or Edge with the extension "
                                      "installed (Pelbo PC > tray menu > Browser extension shows how to install and pair it)."}}));
  ASSERT_EQ(runner->starts().size(), 1u);
  EXPECT_EQ(runner->starts()[0].argv, (std::vector<std::string>{path_utf8(std::filesystem::path(chrome).make_preferred()), "--profile-directory=Pelbo", "about:blank"}));
  double waited = 0;
  for (double s : clock.sleeps()) waited += s;
  EXPECT_NEAR(waited, EXTENSION_WAIT_SEC, 1e-6);
  EXPECT_TRUE(bridge.jobs().empty());  // nothing was sent, nothing recorded
}

// A connection whose sends the test decides, to see what join records around a send.
struct ScriptedSocket final : BridgeSocket {
  std::function<bool(const std::string&)> on_send;
  bool send_wait(const std::string& text) override { return on_send(text); }
  void send_async(std::string) override {}
  void close(int, std::string) override {}
};

TEST_F(BridgeTest, AJoinRecordsOpeningBeforeItSendsAndUndoesItWhenTheSendFails) {
  auto bridge = started();
  auto socket = std::make_shared<ScriptedSocket>();
  bridge->_accept(socket, Json{{"t", "hello"}, {"browser", std::string(30, 'b')}, {"version", 1.5}});
  EXPECT_EQ(bridge->browser(), std::string(20, 'b'));
  EXPECT_EQ(bridge->version(), "1.5");
  std::string state_during_send;
  socket->on_send = [&](const std::string&) {
    state_during_send = bridge->jobs()["job-1"].state;
    bridge->_on_extension(Json{{"t", "state"}, {"job", "job-1"}, {"state", "in_lobby"}});  // a quick answer
    return true;
  };
  EXPECT_TRUE(succeeded(bridge->join(Json{{"job", "job-1"}, {"url", "https://zoom.us/j/1"}})));
  EXPECT_EQ(state_during_send, "opening");
  EXPECT_EQ(bridge->jobs()["job-1"].state, "in_lobby");

  socket->on_send = [](const std::string&) { return false; };
  Json failed = bridge->join(Json{{"job", "job-1"}, {"url", "https://zoom.us/j/2"}});
  EXPECT_EQ(failed["message"], "The browser extension dropped the connection. Try again.");
  EXPECT_EQ(bridge->jobs()["job-1"].state, "in_lobby");
  EXPECT_FALSE(succeeded(bridge->join(Json{{"job", "job-2"}, {"url", "https://zoom.us/j/3"}})));
  EXPECT_FALSE(bridge->jobs().contains("job-2"));
  EXPECT_EQ(bridge->command("chat", Json{{"text", "hi"}}), (Json{{"success", false}, {"error", "EXTENSION_NOT_CONNECTED"}}));
}

// Debian's python3-websockets as the extension: another implementation of
// the protocol pairs, trades frames and is closed as the rules say.
const char* PYTHON_CLIENT = R"(
import asyncio, json, sys, websockets
async def main(port, code):
    url = f"ws://127.0.0.1:{port}/"
    try:
        await websockets.connect(url, origin="https://meet.google.com")
    except websockets.InvalidStatusCode as e:
        print("refused", e.status_code)
    async with websockets.connect(url, origin="chrome-extension://" + "a" * 32) as ws:
        await ws.send(json.dumps({"t": "hello", "token": code, "browser": "python", "version": "10"}))
        print(await ws.recv())
        await ws.send(json.dumps({"t": "ping"}))
        print(await ws.recv())
        await ws.send(json.dumps({"t": "state", "job": "py-job", "state": "in_call", "detail": "ok"}))
        await ws.send("[]")
        try:
            await ws.recv()
        except websockets.ConnectionClosed as e:
            print("closed", e.code)
asyncio.run(main(int(sys.argv[1]), sys.argv[2]))
)";

TEST_F(BridgeTest, APythonWebsocketsClientPairsAndIsServed) {
  std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  ProcessResult probe = process_runner().run(ProcessOptions{.argv = {python, "-c", "import websockets"}, .timeout_sec = 30});
  if (probe.exit_code != 0) {
    if (get_env("CI")) FAIL() << "python3-websockets is missing (scripts/setup-deps --test installs it)";
    GTEST_SKIP() << "python3-websockets is not installed";
  }
  auto bridge = started();
  ProcessResult run = process_runner().run(
      ProcessOptions{.argv = {python, "-c", PYTHON_CLIENT, std::to_string(bridge->port()), CODE}, .timeout_sec = 60});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "refused 403\n{\"t\":\"welcome\"}\n{\"t\":\"pong\"}\nclosed 1000\n");
  EXPECT_EQ(bridge->browser(), "python");
  EXPECT_EQ(bridge->jobs()["py-job"].state, "in_call");
}

// Every wait of the uploader is one step the test grants.
class StepSleeper final : public Sleeper {
 public:
  bool sleep_for(double seconds, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(seconds);
    changed_.notify_all();
    if (!changed_.wait(lock, stop, [&] { return granted_ > passed_; })) return false;
    ++passed_;
    return true;
  }
  // Lets the uploader run one pass and waits until it sleeps again.
  void step() {
    std::unique_lock lock(mutex_);
    ++granted_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleeps_.size() > granted_; });
  }
  std::vector<double> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<double> sleeps_;
  size_t granted_ = 0, passed_ = 0;
};

struct UploadTest : BridgeTest {
  pelbo::testing::TestHub hub;
  std::string saved_url = config::SERVER_URL();
  int answer = 200;
  UploadTest() {
    config::config().set_env("PELBO_SERVER_URL", hub.ws_url());
    config::config().reload();
    hub.set_rest_handler([this](const pelbo::testing::RecordedRequest&) {
      pelbo::testing::RestAnswer a;
      a.status = answer;
      return a;
    });
  }
  ~UploadTest() override {
    config::config().set_env("PELBO_SERVER_URL", saved_url);
    config::config().reload();
  }
  std::vector<Json> batches() {
    std::vector<Json> out;
    for (const auto& r : hub.requests()) {
      if (r.target == EVENTS_PATH) out.push_back(parse_json(r.body).value_or(Json())["events"]);
    }
    return out;
  }
  static Json caption(int n) { return Json{{"t", "caption"}, {"job", "j"}, {"speaker", ""}, {"text", std::to_string(n)}, {"ts", n}}; }
};

TEST_F(UploadTest, BatchesOfAHundredGoUpAndAFailedBatchGoesAgainFirst) {
  StepSleeper steps;
  BridgeOptions options;
  options.port = 0;
  options.token = CODE;
  options.clock = &clock;
  options.upload_sleeper = &steps;
  MeetingBridge bridge(options);  // the real upload call, to the test hub
  for (int i = 0; i < 150; ++i) bridge._queue(caption(i));
  ASSERT_TRUE(bridge.start());
  steps.step();
  steps.step();
  auto sent = batches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 100u);
  EXPECT_EQ(sent[0][0]["text"], "0");
  EXPECT_EQ(sent[1].size(), 50u);
  EXPECT_EQ(sent[1][49]["text"], "149");
  auto request = hub.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers["authorization"].rfind("Bearer", 0), 0u);
  EXPECT_EQ(request.headers["content-type"], "application/json");
  EXPECT_EQ(request.headers["x-pelbo-client"], "pc");

  answer = 500;
  bridge._queue(caption(1000));
  steps.step();  // fails, then pauses 4 s more
  bridge._queue(caption(1001));
  answer = 200;
  steps.step();
  steps.step();
  sent = batches();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], Json::array({caption(1000)}));
  EXPECT_EQ(sent[3], Json::array({caption(1000), caption(1001)}));  // the failed batch first
  EXPECT_EQ(steps.sleeps(), (std::vector<double>{1, 1, 1, 4, 1, 1}));
}

TEST_F(UploadTest, AFullOutboxDropsTheOldestEvent) {
  auto bridge = make({}, [](const std::string& path, const Json& body, double timeout) {
    return post_to_hub(path, body, timeout);
  });
  answer = 503;
  for (int i = 0; i < 2001; ++i) bridge->_queue(caption(i));
  EXPECT_FALSE(bridge->_upload_once());
  answer = 200;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(bridge->_upload_once());
  auto sent = batches();
  ASSERT_EQ(sent.size(), 21u);
  EXPECT_EQ(sent[0][0]["text"], "1");
  EXPECT_EQ(sent[1], sent[0]);
  EXPECT_EQ(sent[20][99]["text"], "2000");
}

TEST_F(UploadTest, OpenJobsGoUpAsLostAfterNinetySeconds) {
  auto live = make({}, [](const std::string& path, const Json& body, double timeout) {
    return post_to_hub(path, body, timeout);
  });
  ASSERT_TRUE(live->start());
  {
    auto client = paired(*live);
    live->_on_extension(Json{{"t", "status"}, {"jobs", {Json{{"job", "job-a"}, {"state", "in_call"}},
                                                         Json{{"job", "job-b"}, {"state", "left"}},
                                                         Json{{"job", "job-c"}, {"state", "opening"}}}}});
  }
  ASSERT_TRUE(eventually([&] { return !live->connected(); }));
  clock.advance(90);
  EXPECT_TRUE(live->_upload_once());
  auto sent = batches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Json::array({
                         Json{{"t", "state"}, {"job", "job-a"}, {"state", "lost"}, {"detail", "The browser was closed."}},
                         Json{{"t", "state"}, {"job", "job-c"}, {"state", "lost"}, {"detail", "The browser was closed."}},
                     }));
}

}  // namespace
