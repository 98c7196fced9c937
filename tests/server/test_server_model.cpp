// The Server page's model without the toolkit or an engine: a recording
// window (hub calls answered by the test, posts, toasts, log lines,
// questions and timers written down) on a fake clock.
#include <gtest/gtest.h>

#include <deque>

#include "app_window/hub_json.h"
#include "app_window/server/server_model.h"
#include "support/fake_clock.h"

namespace pelbo {
namespace {

using testing::FakeClock;

struct Call {
  std::string method, path;
  std::optional<Json> body;
  double timeout = 0;
  std::function<void(Json)> done;
  std::function<void(std::exception_ptr)> failed;
};

struct Question {
  std::string heading, message, button;
  std::function<void()> yes;
  bool danger = false;
};

class RecordingHost : public ServerHost {
 public:
  FakeClock fake;
  std::deque<Call> calls;
  std::vector<std::string> toasts, logs, urls, dialogs;
  std::vector<Question> questions;
  std::map<std::string, std::pair<long long, std::function<void()>>> timers;
  std::vector<std::function<void()>> posts;
  bool connected = false;
  Json device_map = Json::object();
  int next_timer = 0;

  const Clock& clock() const override { return fake; }
  bool closing() const override { return false; }
  std::function<void(std::function<void()>)> poster() override {
    return [this](std::function<void()> fn) { posts.push_back(std::move(fn)); };
  }
  void hub_call(const std::string& method, const std::string& path, const std::optional<Json>& body, double timeout,
                std::function<void(Json)> done, std::function<void(std::exception_ptr)> failed) override {
    calls.push_back({method, path, body, timeout, std::move(done), std::move(failed)});
  }
  PCClientNode* node() override { return nullptr; }
  bool engine_connected() override { return connected; }
  Json devices() override { return device_map; }
  void toast(const std::string& title, const std::string& message, const std::string& kind, double) override {
    toasts.push_back(kind + "|" + title + "|" + message);
  }
  void log(const std::string& text) override { logs.push_back(text); }
  void confirm(const std::string& heading, const std::string& message, const std::string& button,
               std::function<void()> on_confirm, bool danger) override {
    questions.push_back({heading, message, button, std::move(on_confirm), danger});
  }
  void text_dialog(const std::string& name, std::function<void(TextDone)>) override { dialogs.push_back(name); }
  std::string arm(long long ms, std::function<void()> fire) override {
    const std::string id = "t" + std::to_string(++next_timer);
    timers[id] = {ms, std::move(fire)};
    return id;
  }
  void cancel(const std::string& handle) override { timers.erase(handle); }
  void open_url(const std::string& url) override { urls.push_back(url); }

  Call take() {
    Call c = std::move(calls.front());
    calls.pop_front();
    return c;
  }
  std::vector<long long> timer_ms() const {
    std::vector<long long> out;
    for (const auto& [id, t] : timers) out.push_back(t.first);
    return out;
  }
};

class RecordingView : public ServerView {
 public:
  std::vector<std::string> calls;
  void render() override { calls.push_back("render"); }
  void render_apps() override { calls.push_back("apps"); }
  void render_sites() override { calls.push_back("sites"); }
  void rerender_services() override { calls.push_back("services"); }
  void tab_shown() override { calls.push_back("tab_shown"); }
  void apply_ready(bool ready, const std::string&) override { calls.push_back(ready ? "ready" : "not_ready"); }
};

std::exception_ptr hub_error(const std::string& text, std::optional<int> status = std::nullopt, bool offline = false) {
  return std::make_exception_ptr(HubError(text, status, offline));
}

const Json STATUS = {{"snapshot", {{"name", "Box"}, {"checked_at", 1.7e9 - 120}}},
                     {"problems", Json::array({Json{{"key", "svc:nginx"}}, Json{{"key", "cpu"}}})},
                     {"ignored", Json::array({"site:z.com"})}};

struct Fixture {
  RecordingHost host;
  RecordingView view;
  ServerModel model{host, view};
  Fixture() { model.on_built(); }
  void show() {
    model.visible = true;
    model.on_show();
  }
};

TEST(ServerModel, TheCadenceOfStatusReads) {
  Fixture f;
  // Built in the background: nothing is read until the first showing.
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_EQ(f.model.empty_state().title, "Checking your server…");
  f.model.tick();
  EXPECT_TRUE(f.host.calls.empty());
  f.show();
  ASSERT_EQ(f.host.calls.size(), 1u);
  EXPECT_EQ(f.host.calls[0].path, "/api/v1/server/status?refresh=false");
  EXPECT_EQ(f.host.calls[0].timeout, 20);
  EXPECT_EQ(f.model.checked_line(), "Loading…");
  f.host.take().done(STATUS);
  EXPECT_EQ(f.model.chip().text, "●  2 problems");
  EXPECT_EQ(f.model.checked_line(), "Checked 2m ago");
  // Shown again within 5 s: no read; the tick reads every 30 s.
  f.model.on_hide();
  f.host.fake.advance(4);
  f.show();
  EXPECT_TRUE(f.host.calls.empty());
  f.host.fake.advance(25.5);
  f.model.tick();
  EXPECT_TRUE(f.host.calls.empty());
  f.host.fake.advance(0.5);
  f.model.tick();
  ASSERT_EQ(f.host.calls.size(), 1u);
  // Due again while a plain read is out: skipped; Refresh is forced and
  // counts as a user read, so a second Refresh waits for it.
  f.host.fake.advance(31);
  f.model.tick();
  EXPECT_EQ(f.host.calls.size(), 1u);
  f.model.refresh();
  f.model.refresh();
  ASSERT_EQ(f.host.calls.size(), 2u);
  f.host.take().done(STATUS);
  f.host.take().done(STATUS);
  // A website check restarts the count and runs beside plain reads.
  f.host.fake.advance(20);
  f.model.check_sites();
  f.model.check_sites();
  ASSERT_EQ(f.host.calls.size(), 1u);
  EXPECT_EQ(f.host.calls[0].path, "/api/v1/server/status?refresh=true");
  EXPECT_EQ(f.host.calls[0].timeout, 180);
  EXPECT_EQ(f.model.checked_line(), "Checking every website…");
  f.host.fake.advance(29);
  f.model.tick();
  EXPECT_EQ(f.host.calls.size(), 1u);
  f.host.fake.advance(1);
  f.model.tick();
  EXPECT_EQ(f.host.calls.size(), 2u);
  Json sites = STATUS;
  sites["snapshot"]["sites"] = Json::array({Json{{"domain", "a"}, {"up", true}}, Json{{"domain", "b"}, {"up", true}},
                                            Json{{"domain", "c"}, {"up", false}}});
  f.host.take().done(sites);
  EXPECT_EQ(f.host.toasts.back(), "error|Websites checked|2 of 3 websites up.");
  sites["snapshot"]["sites"] = Json::array({Json{{"domain", "a"}, {"up", true}}});
  f.model.check_sites();
  f.host.calls.back().done(sites);
  EXPECT_EQ(f.host.toasts.back(), "success|Websites checked|1 of 1 website up.");
  // Hidden: the tick does nothing and a delayed re-read that falls due neither.
  f.model.on_hide();
  f.host.fake.advance(100);
  const auto before = f.host.calls.size();
  f.model.tick();
  f.model.schedule_fetch(4000);
  f.model.schedule_fetch(3000);
  ASSERT_EQ(f.host.timer_ms(), std::vector<long long>{3000});
  f.host.timers.begin()->second.second();
  EXPECT_EQ(f.host.calls.size(), before);
}

TEST(ServerModel, AReadThatAnswersAfterHidingIsKeptAndDrawnOnShowing) {
  Fixture f;
  f.show();
  ASSERT_EQ(f.host.calls.size(), 1u);
  f.model.on_hide();
  f.view.calls.clear();
  f.host.take().done(STATUS);
  EXPECT_TRUE(f.view.calls.empty());  // nothing drawn for a hidden page
  EXPECT_EQ(f.model.chip().text, "●  2 problems");
  f.host.fake.advance(1);
  f.show();
  EXPECT_TRUE(f.host.calls.empty());  // the answer is fresh: no second read
  EXPECT_EQ(f.view.calls, (std::vector<std::string>{"render", "tab_shown"}));
}

TEST(ServerModel, AFailureOfAnOlderReadChangesNothing) {
  Fixture f;
  f.show();
  f.model.refresh();  // read 2, a user read beside the plain read 1
  ASSERT_EQ(f.host.calls.size(), 2u);
  Call read1 = f.host.take(), read2 = f.host.take();
  read2.done(STATUS);
  read1.failed(hub_error("Can't reach your Pelbo server (hub).", std::nullopt, true));
  EXPECT_EQ(f.model.error, "");
  EXPECT_EQ(f.model.banner_text(), "");
  EXPECT_TRUE(f.host.logs.empty());
  EXPECT_TRUE(f.host.toasts.empty());
  // A user read still says so in its toast.
  f.model.refresh();
  f.model.fetch(false, false, true);
  Call user = f.host.take(), plain = f.host.take();
  plain.done(STATUS);
  user.failed(hub_error("The hub answered HTTP 500.", 500));
  EXPECT_EQ(f.host.toasts, std::vector<std::string>{"error|Server|The hub answered HTTP 500."});
  EXPECT_TRUE(f.host.logs.empty());
  // A newer failure sets the banner; the cards stay, the chip too unless unreachable.
  f.host.fake.advance(120);
  f.model.fetch(false, false, true);
  f.host.take().failed(hub_error("The hub answered HTTP 500.", 500));
  EXPECT_EQ(f.model.banner_text(), "The hub answered HTTP 500. Showing what it reported 2m ago.");
  EXPECT_EQ(f.model.chip().text, "●  2 problems");
  EXPECT_EQ(f.host.logs, std::vector<std::string>{"[-] Server page: The hub answered HTTP 500."});
  f.model.fetch(false, false, true);
  f.host.take().failed(hub_error("Can't reach your Pelbo server (hub).", std::nullopt, true));
  EXPECT_EQ(f.model.chip(), (ServerModel::Chip{"●  Unreachable", RED}));
  f.model.fetch(false, false, true);
  f.host.take().done(STATUS);
  EXPECT_EQ(f.host.logs.back(), "[UI] Server page: the Pelbo server is reachable again");
  EXPECT_EQ(f.model.banner_text(), "");
}

TEST(ServerModel, TheEmptyStateAfterAFailure) {
  const struct {
    std::exception_ptr failure;
    const char* title;
    const char* text;
    const char* chip;
  } cases[] = {
      {hub_error("Can't reach your Pelbo server (hub).", std::nullopt, true), "Can't reach your Pelbo server",
       "Can't reach your Pelbo server (hub). Pelbo keeps trying every 30 seconds.", "●  Unreachable"},
      {hub_error("Not found", 404), "Server status unavailable",
       "This Pelbo server doesn't have the server monitor yet — update the hub.", "●  Unavailable"},
      {std::make_exception_ptr(std::runtime_error("boom")), "Server status unavailable",
       "Couldn't read the server status: boom", "●  Unavailable"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.show();
    f.host.take().failed(c.failure);
    EXPECT_EQ(f.model.empty_state().title, c.title);
    EXPECT_EQ(f.model.empty_state().text, c.text);
    EXPECT_TRUE(f.model.empty_state().retry);
    EXPECT_EQ(f.model.chip().text, c.chip);
    EXPECT_EQ(f.model.subtitle(), SUBTITLE);
  }
}

TEST(ServerModel, ReadinessAndItsTexts) {
  Fixture f;
  f.show();
  EXPECT_EQ(f.model.not_ready_text(), "This PC isn't connected to the hub right now — reconnecting…");
  f.host.connected = true;
  f.model.sync_device();
  EXPECT_NE(f.model.not_ready_text().find("Start server_agent/agent with pm2"), std::string::npos);
  EXPECT_FALSE(f.model.need_ready("Restart nginx"));
  EXPECT_EQ(f.host.toasts.back().substr(0, 20), "error|Restart nginx|");
  f.host.device_map = Json{{"s1", {{"device_id", "s1"}, {"device_type", "server"}, {"online", false}}}};
  f.model.sync_device();
  EXPECT_EQ(f.model.not_ready_text(),
            "The server agent is offline — it reconnects on its own. Files, terminal and controls wait for it.");
  // Without an engine every action answers at once.
  Json got;
  f.model.action("list_dir", Json::object(), [&](const Json& r) { got = r; });
  EXPECT_EQ(got["error"], "The Pelbo engine isn't running.");
  ServerModel alone(f.host, f.view);
  alone.action("list_dir", Json::object(), [&](const Json& r) { got = r; });
  EXPECT_EQ(server_action_error(got), "The server agent isn't connected to the hub right now.");
  // Turning ready re-renders the services and shows the tab's first read.
  f.view.calls.clear();
  f.host.device_map["s1"]["online"] = true;
  f.model.on_device(f.host.device_map["s1"]);
  // (The agent's own status is asked at once; without an engine it fails
  // and the services card is drawn again.)
  EXPECT_EQ(f.view.calls, (std::vector<std::string>{"ready", "services", "services", "tab_shown"}));
  // Device events while hidden only mark the mirror; the tick catches up.
  f.model.on_hide();
  f.host.device_map["s1"]["online"] = false;
  f.model.on_device(f.host.device_map["s1"]);
  EXPECT_TRUE(f.model.ready.value());
  f.model.visible = true;
  f.model.tick();
  EXPECT_FALSE(f.model.ready.value());
}

TEST(ServerModel, MutesRestartsAndWebsites) {
  Fixture f;
  f.show();
  f.host.take().done(STATUS);
  // A mute answered without `ignored`: the key joins the list, sorted, the
  // problem leaves at once and a read follows.
  f.model.set_muted("svc:nginx", true);
  f.model.set_muted("svc:nginx", true);
  ASSERT_EQ(f.host.calls.size(), 1u);
  EXPECT_EQ(f.host.calls[0].body, (Json{{"key", "svc:nginx"}, {"ignore", true}}));
  f.host.take().done(Json::object());
  EXPECT_EQ((*f.model.status)["ignored"], Json::array({"site:z.com", "svc:nginx"}));
  EXPECT_EQ(f.model.chip(), (ServerModel::Chip{"●  1 problem", AMBER}));
  EXPECT_EQ(f.host.toasts.back(), "success|Server alerts|Muted: Service nginx. Pelbo won't alert about it.");
  ASSERT_EQ(f.host.calls.size(), 1u);
  EXPECT_EQ(f.host.take().path, "/api/v1/server/status?refresh=false");
  f.model.toggle_site("z.com");
  EXPECT_EQ(f.host.take().body, (Json{{"key", "site:z.com"}, {"ignore", false}}));

  // A restart asks first, then re-reads 12 s after the hub's own restart.
  f.model.restart_app("pelbo-server");
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_TRUE(f.host.questions[0].danger);
  EXPECT_EQ(f.host.questions[0].heading, "Restart pelbo-server?");
  f.host.questions[0].yes();
  EXPECT_TRUE(f.model.restarting.count("pelbo-server"));
  f.model.restart_app("pelbo-server");
  EXPECT_EQ(f.host.questions.size(), 1u);
  Call restart = f.host.take();
  EXPECT_EQ(restart.path, "/api/v1/server/apps/pelbo-server/restart");
  restart.failed(std::make_exception_ptr(std::runtime_error("timed out")));
  EXPECT_EQ(f.host.logs.back(), "[-] Restart pelbo-server: The restart failed: timed out");
  EXPECT_EQ(f.host.timer_ms(), std::vector<long long>{12000});

  // Removing a site the hub answers with an empty object.
  f.model.remove_site("z.com");
  f.host.questions.back().yes();
  f.host.take().done(Json::object());
  EXPECT_EQ((*f.model.status)["snapshot"]["removed_sites"], Json::array({"z.com"}));
  EXPECT_EQ((*f.model.status)["ignored"], Json::array({"svc:nginx"}));
  EXPECT_EQ(f.host.toasts.back(), "success|Websites|z.com is no longer monitored.");

  // Adding: an empty field sends nothing; a failure keeps the text without a toast.
  f.model.site_field = "  ";
  f.model.add_site();
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_EQ(f.model.site_msg, "Type the website's name first, e.g. shop.example.com.");
  f.model.site_field = " new.com ";
  f.model.add_site();
  EXPECT_EQ(f.model.site_msg, "Adding it and checking it now…");
  EXPECT_EQ(f.host.calls[0].body, (Json{{"domain", "new.com"}}));
  const auto toasts = f.host.toasts.size();
  f.host.take().failed(hub_error("That isn't a website name."));
  EXPECT_EQ(f.model.site_msg, "That isn't a website name.");
  EXPECT_EQ(f.model.site_field, " new.com ");
  EXPECT_EQ(f.host.toasts.size(), toasts);
  f.model.add_site();
  f.host.take().done(Json{{"sites", Json::array({Json{{"domain", "new.com"}, {"up", true}}})}});
  EXPECT_TRUE(f.model.clear_field);
  EXPECT_EQ(f.model.site_msg_color, GREEN);
  EXPECT_EQ((*f.model.status)["snapshot"]["sites"][0]["domain"], "new.com");

  f.model.open_site("new.com");
  f.model.open_site("new.com:8080");
  EXPECT_EQ(f.host.urls, std::vector<std::string>{"https://new.com"});
}

TEST(ServerModel, ANewSessionLeavesTheReplacedLinksEventsUnheard) {
  Fixture f;
  f.model.server = Json{{"device_id", "srv-1"}, {"name", "Box"}};
  std::vector<std::string> made;  // the sessions the factory was asked for
  f.model.link_factory = [&](const std::string& url, const std::string& device_id, TerminalEventFn on_event,
                             TerminalLinkOptions options) {
    made.push_back(device_id + " " + options.sid);
    return std::make_unique<TerminalLink>(url, device_id, std::move(on_event), std::move(options));
  };
  f.model.term_open("ws://hub/ws/events?token=k", nullptr, {.sid = "lt000000000001"});
  ASSERT_TRUE(f.model.term_event("lt000000000001", TermOpened{}, "Box", false));
  EXPECT_EQ(f.model.term_state, "open");
  // New session: the open one is closed and replaced.
  f.model.term_disconnect(true);
  f.model.term_open("ws://hub/ws/events?token=k", nullptr, {.sid = "lt000000000002"});
  EXPECT_EQ(made, (std::vector<std::string>{"srv-1 lt000000000001", "srv-1 lt000000000002"}));
  EXPECT_EQ(f.host.logs, (std::vector<std::string>{"[UI] Server terminal: closed"}));
  EXPECT_EQ(f.model.term_state, "connecting");
  // What the replaced link still reports changes nothing of the new session.
  const TerminalEvent late[] = {TermOutput{"late"}, TermQuiet{}, TermExited{Json(0), "gone"}, TermError{"broke"},
                                TermClosed{}};
  for (const auto& event : late) {
    EXPECT_FALSE(f.model.term_event("lt000000000001", event, "Box", false)) << event_kind(event);
    EXPECT_EQ(f.model.term_state, "connecting");
    ASSERT_TRUE(f.model.link);
    EXPECT_EQ(f.model.link->sid(), "lt000000000002");
  }
  // The new link's own events do.
  const auto first = f.model.term_event("lt000000000002", TermOutput{"$ "}, "Box", false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->feed, "$ ");
  EXPECT_EQ(f.model.term_state, "open");
  const auto closed = f.model.term_event("lt000000000002", TermClosed{}, "Box", true);
  ASSERT_TRUE(closed && closed->end);
  EXPECT_EQ(closed->end->first, "The connection to the hub closed");
  EXPECT_EQ(f.model.term_state, "ended");
  EXPECT_FALSE(f.model.link);
  EXPECT_FALSE(f.model.term_event("lt000000000002", TermClosed{}, "Box", false));
  // Opening over a session still open closes that one first.
  f.model.term_open("ws://hub/ws/events?token=k", nullptr, {.sid = "lt000000000003"});
  f.model.term_open("ws://hub/ws/events?token=k", nullptr, {.sid = "lt000000000004"});
  EXPECT_FALSE(f.model.term_event("lt000000000003", TermOpened{}, "Box", false));
  EXPECT_EQ(f.model.term_state, "connecting");
  EXPECT_EQ(f.host.logs.back(), "[UI] Server terminal: closed");
}

}  // namespace
}  // namespace pelbo
