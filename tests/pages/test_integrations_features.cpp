#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_window/hub_json.h"
#include "app_window/pages/integrations_features.h"
#include "support/fake_clock.h"
#include "support/manual_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::ManualUiTimer;

namespace {

// A hub call by script: each "METHOD path" gives an answer or throws, and
// every call is written down.
struct FakeHub {
  std::map<std::string, std::function<Json()>> answers;
  std::vector<std::string> calls;
  std::vector<Json> bodies;
  void answer(const std::string& key, Json j) {
    answers[key] = [j] { return j; };
  }
  void fail(const std::string& key, int status, const std::string& text = "The hub answered HTTP.") {
    answers[key] = [status, text]() -> Json { throw HubError(text, status); };
  }
  HubCall call() {
    return [this](const std::string& method, const std::string& path, const std::optional<Json>& body) {
      const std::string key = method + " " + path;
      calls.push_back(key);
      bodies.push_back(body ? *body : Json());
      auto it = answers.find(key);
      if (it == answers.end()) throw HubError("The hub answered HTTP 404.", 404);
      return it->second();
    };
  }
};

Json features(Json list) { return Json{{"features", std::move(list)}}; }
Json feature(const std::string& name, const std::string& state, Json ready = nullptr) {
  Json f = {{"name", name}, {"status", {{"state", state}, {"text", name + " is " + state}}}};
  if (!ready.is_null()) f["platform_ready"] = ready;
  return f;
}

const char* GET_FEATURES = "GET /api/v1/features";
const char* FATHOM_CONNECT = "POST /api/v1/features/fathom/actions/connect";
const char* SLACK_CONNECT = "POST /api/v1/features/slack_bot/actions/connect";
const char* FATHOM_SETTINGS = "POST /api/v1/features/fathom/settings";
const char* FATHOM_TEST = "POST /api/v1/features/fathom/actions/test";

}  // namespace

TEST(IntegrationsFeatures, FeatureStateReadsOneFeature) {
  FeatureState s = feature_state(features({"junk", feature("slack_bot", "off"), feature("fathom", "on")}), "fathom");
  EXPECT_TRUE(s.found && s.connected && s.ready);
  EXPECT_EQ(s.text, "fathom is on");
  s = fathom_status(features({feature("fathom", "off", false)}));
  EXPECT_TRUE(s.found);
  EXPECT_FALSE(s.connected || s.ready);
  // Absent, null or any value other than false counts as ready.
  EXPECT_TRUE(fathom_status(features({feature("fathom", "off", "no")})).ready);
  EXPECT_TRUE(fathom_status(features({{{"name", "fathom"}, {"platform_ready", nullptr}}})).ready);
  // A status that is no object: not connected, no text.
  s = fathom_status(features({{{"name", "fathom"}, {"status", "on"}}}));
  EXPECT_TRUE(s.found);
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.text, "");
  for (const Json& res : {Json::array(), Json{{"features", "x"}}, Json::object(), features({feature("other", "on")})}) {
    s = fathom_status(res);
    EXPECT_FALSE(s.found || s.connected || s.ready) << res.dump();
  }
}

TEST(IntegrationsFeatures, ConnectWalksTheFeatureToItsOutcome) {
  {  // Not ready: the owner's steps; the connect action isn't asked.
    FakeHub hub;
    hub.answer(GET_FEATURES, features({feature("slack_bot", "off", false)}));
    const ConnectOutcome o = slack_connect(hub.call());
    EXPECT_EQ(o.kind, "owner_steps");
    EXPECT_TRUE(o.text.starts_with("One-click Slack isn't set up on this hub yet"));
    EXPECT_EQ(hub.calls, std::vector<std::string>{GET_FEATURES});
  }
  {  // Already on.
    FakeHub hub;
    hub.answer(GET_FEATURES, features({feature("fathom", "on")}));
    const ConnectOutcome o = fathom_connect(hub.call());
    EXPECT_EQ(o.kind, "connected");
    EXPECT_EQ(o.text, "fathom is on");
  }
  {  // Missing from the list, or a list that is no list.
    FakeHub hub;
    hub.answer(GET_FEATURES, Json{{"features", {{"name", "fathom"}}}});
    const ConnectOutcome o = fathom_connect(hub.call());
    EXPECT_EQ(o.kind, "error");
    EXPECT_EQ(o.text, "This hub doesn't have the Fathom connection yet. Update the hub, then try again.");
  }
  {  // An https address to open, with the action's body.
    FakeHub hub;
    hub.answer(GET_FEATURES, features({feature("fathom", "off")}));
    hub.answer(FATHOM_CONNECT, Json{{"ok", true}, {"url", "https://fathom.example/oauth?state=1"}});
    const ConnectOutcome o = fathom_connect(hub.call());
    EXPECT_EQ(o.kind, "url");
    EXPECT_EQ(o.url, "https://fathom.example/oauth?state=1");
    EXPECT_EQ(hub.calls, (std::vector<std::string>{GET_FEATURES, FATHOM_CONNECT}));
    EXPECT_EQ(hub.bodies[1].dump(), R"({"payload":{}})");
  }
  {  // A plain http address is no address to open.
    FakeHub hub;
    hub.answer(GET_FEATURES, features({feature("slack_bot", "off")}));
    hub.answer(SLACK_CONNECT, Json{{"ok", true}, {"url", "http://slack.example/add"}});
    EXPECT_EQ(slack_connect(hub.call()).text, "Slack couldn't be connected.");
    hub.answer(SLACK_CONNECT, Json{{"ok", true}, {"url", "http://slack.example/add"}, {"error", "Bad link."}});
    const ConnectOutcome o = slack_connect(hub.call());
    EXPECT_EQ(o.kind, "error");
    EXPECT_EQ(o.text, "Bad link.");
    hub.answer(SLACK_CONNECT, Json{{"ok", false}, {"error", "Workspace limit."}});
    EXPECT_EQ(slack_connect(hub.call()).text, "Workspace limit.");
  }
  {  // Only 403 sends the user to the website; 401 is an error with the sentence.
    FakeHub hub;
    hub.answer(GET_FEATURES, features({feature("fathom", "off")}));
    hub.fail(FATHOM_CONNECT, 403, "The hub rejected this PC's token (check PELBO_REMOTE_TOKEN).");
    ConnectOutcome o = fathom_connect(hub.call());
    EXPECT_EQ(o.kind, "web");
    EXPECT_EQ(o.text, "Connections are made on the Pelbo website. It's opening: press Connect Fathom there.");
    hub.fail(FATHOM_CONNECT, 401, "The hub rejected this PC's token (check PELBO_REMOTE_TOKEN).");
    o = fathom_connect(hub.call());
    EXPECT_EQ(o.kind, "error");
    EXPECT_EQ(o.text, "The hub rejected this PC's token (check PELBO_REMOTE_TOKEN).");
  }
  {  // A failed features read, even a 403, is an error with its sentence.
    FakeHub hub;
    hub.fail(GET_FEATURES, 403, "Rejected.");
    const ConnectOutcome o = slack_connect(hub.call());
    EXPECT_EQ(o.kind, "error");
    EXPECT_EQ(o.text, "Rejected.");
  }
}

TEST(IntegrationsFeatures, SavingAKeyThenCheckingIt) {
  {
    FakeHub hub;
    const KeySaveOutcome o = fathom_save_key("  \t ", hub.call());
    EXPECT_FALSE(o.ok || o.web);
    EXPECT_EQ(o.text, "Please enter your Fathom API key.");
    EXPECT_TRUE(hub.calls.empty());
  }
  {
    FakeHub hub;
    hub.answer(FATHOM_SETTINGS, Json::object());
    hub.answer(FATHOM_TEST, Json{{"ok", true}});
    const KeySaveOutcome o = fathom_save_key(" fk_123 ", hub.call());
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "Fathom is connected.");
    EXPECT_EQ(hub.calls, (std::vector<std::string>{FATHOM_SETTINGS, FATHOM_TEST}));
    EXPECT_EQ(hub.bodies[0].dump(), R"({"values":{"api_key":"fk_123"}})");
    EXPECT_EQ(hub.bodies[1].dump(), R"({"payload":{}})");
  }
  {  // Rejected without a reason.
    FakeHub hub;
    hub.answer(FATHOM_SETTINGS, Json::object());
    hub.answer(FATHOM_TEST, Json{{"ok", false}});
    const KeySaveOutcome o = fathom_save_key("fk_bad", hub.call());
    EXPECT_FALSE(o.ok || o.web);
    EXPECT_EQ(o.text, "The key was saved, but Fathom said: no");
  }
  {  // The check fails after saving.
    FakeHub hub;
    hub.answer(FATHOM_SETTINGS, Json::object());
    hub.fail(FATHOM_TEST, 504, "Your Pelbo server isn't answering (HTTP 504) — it may be restarting.");
    const KeySaveOutcome o = fathom_save_key("fk_1", hub.call());
    EXPECT_FALSE(o.ok || o.web);
    EXPECT_EQ(o.text, "The key was saved but couldn't be checked: Your Pelbo server isn't answering (HTTP 504) — it "
                      "may be restarting.");
  }
  {  // 403 on saving: the website; other errors their sentence, and no check.
    FakeHub hub;
    hub.fail(FATHOM_SETTINGS, 403);
    KeySaveOutcome o = fathom_save_key("fk_1", hub.call());
    EXPECT_TRUE(o.web);
    EXPECT_FALSE(o.ok);
    hub.fail(FATHOM_SETTINGS, 500, "Storage is full.");
    o = fathom_save_key("fk_1", hub.call());
    EXPECT_FALSE(o.web || o.ok);
    EXPECT_EQ(o.text, "Storage is full.");
    EXPECT_EQ(hub.calls, (std::vector<std::string>{FATHOM_SETTINGS, FATHOM_SETTINGS}));
  }
}

namespace {

// A poll whose reads answer after `read_sec` of fake time with the next
// scripted state (the last one repeats).
struct PollRig {
  FakeClock clock{1000.0};
  ManualUiTimer timer{clock};
  std::deque<std::optional<FeatureState>> script;
  int gets = 0, connected = 0, gave_up = 0;
  double ended_at = 0;
  std::unique_ptr<FathomPoll> poll;

  PollRig() {
    poll = std::make_unique<FathomPoll>(
        PageEnv{clock, timer},
        FathomPoll::Hooks{[this](std::function<void(std::optional<FeatureState>)> done) {
                            ++gets;
                            std::optional<FeatureState> s = script.front();
                            if (script.size() > 1) script.pop_front();
                            timer.arm(500, [done, s] { done(s); });  // the answer comes half a second later
                          },
                          [this] {
                            ++connected;
                            ended_at = clock.monotonic();
                          },
                          [this] {
                            ++gave_up;
                            ended_at = clock.monotonic();
                          }});
  }
};

FeatureState on() {
  FeatureState s;
  s.found = s.connected = s.ready = true;
  return s;
}

}  // namespace

TEST(IntegrationsFeatures, PollEndsWhenTheFeatureReadsConnected) {
  PollRig rig;
  rig.script = {std::nullopt, FeatureState{true, false, true, ""}, on()};  // a failed read counts as not yet
  rig.poll->start();
  EXPECT_TRUE(rig.poll->_fathom_polling);
  rig.timer.advance(60);
  EXPECT_EQ(rig.gets, 3);
  EXPECT_EQ(rig.connected, 1);
  EXPECT_EQ(rig.gave_up, 0);
  EXPECT_FALSE(rig.poll->running());
  // Three answers, each half a second after its read, two waits of 3 s between.
  EXPECT_DOUBLE_EQ(rig.ended_at, 1000 + 3 * 0.5 + 2 * FATHOM_POLL_SEC);
  EXPECT_EQ(rig.timer.pending(), 0u);
}

TEST(IntegrationsFeatures, PollGivesUpAtTheFirstAnswerAfterTheDeadline) {
  PollRig rig;
  rig.script = {FeatureState{true, false, true, ""}};
  rig.poll->start();
  rig.timer.advance(400);
  EXPECT_EQ(rig.connected, 0);
  EXPECT_EQ(rig.gave_up, 1);
  // Reads every 3.5 s (half a second each, then the wait): the answer at
  // 179 s is still before the deadline, the one at 182.5 s the first after.
  EXPECT_EQ(rig.gets, 53);
  EXPECT_DOUBLE_EQ(rig.ended_at, 1000 + 52 * 3.5 + 0.5);
  EXPECT_FALSE(rig.poll->running());
  EXPECT_EQ(rig.timer.pending(), 0u);
}

TEST(IntegrationsFeatures, ASecondConnectMovesTheDeadlineOfTheOneChain) {
  PollRig rig;
  rig.script = {FeatureState{true, false, true, ""}};
  rig.poll->start();
  rig.poll->start();  // while the read is in flight: no second read
  EXPECT_EQ(rig.gets, 1);
  rig.timer.advance(1.0);  // answered; waiting 3 s
  rig.timer.advance(100);
  const int before = rig.gets;
  rig.poll->start();  // while waiting: no second chain, a later deadline
  EXPECT_EQ(rig.gets, before);
  EXPECT_DOUBLE_EQ(rig.poll->deadline, rig.clock.monotonic() + FATHOM_POLL_TIMEOUT_SEC);
  rig.timer.advance(1000);
  EXPECT_EQ(rig.gave_up, 1);  // one end toast
  EXPECT_GE(rig.ended_at, 1000 + 101 + FATHOM_POLL_TIMEOUT_SEC);
  EXPECT_LT(rig.ended_at, 1000 + 101 + FATHOM_POLL_TIMEOUT_SEC + 3.5);
  // One chain: the reads stay 3.5 s apart all the way.
  EXPECT_EQ(rig.gets, 82);
}
