// The Server page's model against the real engine on the test hub, with the
// fake server agent behind it: the status read over REST with the device
// key, the Overview's hub calls, and server actions through the engine,
// including one the agent never answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app_window/hub_json.h"
#include "app_window/server/server_model.h"
#include "support/engine_run.h"
#include "support/fake_clock.h"
#include "support/fake_server_agent.h"
#include "support/scoped_key.h"

namespace pelbo {
namespace {

using testing::EngineRun;
using testing::FakeServerAgent;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::ScopedKey;
using testing::TestHub;

const std::string KEY = "dk_live_0123456789abcdefSECRET";

// The UI thread's queue, shared with the threads that post to it.
struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> calls;
  void push(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(fn));
    }
    changed.notify_all();
  }
};

// The window as the page uses it: hub calls on threads of their own through
// the real hub_json, the real engine, and everything else written down.
class EngineHost : public ServerHost {
 public:
  EngineHost(TestHub& hub, EngineRun& run) : run_(run) {
    options_.hub = hub_https::HubAddress{"http", "127.0.0.1", hub.port(), ""};
    options_.lookup_fast = [](const std::string&, int) { return true; };
  }
  ~EngineHost() override {
    for (auto& t : threads_) t.join();
  }

  testing::FakeClock fake;
  std::vector<std::string> toasts, logs;
  std::vector<std::function<void()>> confirmed;
  std::map<std::string, std::pair<long long, std::function<void()>>> timers;

  const Clock& clock() const override { return fake; }
  bool closing() const override { return false; }
  std::function<void(std::function<void()>)> poster() override {
    std::weak_ptr<Queue> weak = queue_;
    return [weak](std::function<void()> fn) {
      if (auto q = weak.lock()) q->push(std::move(fn));
    };
  }
  void hub_call(const std::string& method, const std::string& path, const std::optional<Json>& body, double timeout,
                std::function<void(Json)> done, std::function<void(std::exception_ptr)> failed) override {
    auto post = poster();
    threads_.emplace_back([=, options = options_] {
      try {
        Json answer = hub_json(method, path, body, timeout, options);
        post([done, answer] { done(answer); });
      } catch (...) {
        post([failed, e = std::current_exception()] { failed(e); });
      }
    });
  }
  PCClientNode* node() override { return &run_.node(); }
  void toast(const std::string& title, const std::string& message, const std::string& kind, double) override {
    toasts.push_back(kind + "|" + title + "|" + message);
  }
  void log(const std::string& text) override { logs.push_back(text); }
  void confirm(const std::string&, const std::string&, const std::string&, std::function<void()> yes,
               bool) override {
    confirmed.push_back(std::move(yes));
  }
  void text_dialog(const std::string&, std::function<void(TextDone)>) override {}
  std::string arm(long long ms, std::function<void()> fire) override {
    const std::string id = "t" + std::to_string(timers.size() + 1);
    timers[id] = {ms, std::move(fire)};
    return id;
  }
  void cancel(const std::string& handle) override { timers.erase(handle); }
  void open_url(const std::string&) override {}

  // Runs posted calls until `done` holds; false after 20 s.
  bool run_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(queue_->mutex);
        if (!queue_->changed.wait_until(lock, end, [&] { return !queue_->calls.empty(); })) return false;
        fn = std::move(queue_->calls.front());
        queue_->calls.pop_front();
      }
      fn();
    }
    return true;
  }
  // The one pending timer's delay, fired.
  long long fire_timer() {
    if (timers.size() != 1) return -1;
    auto [ms, fire] = std::move(timers.begin()->second);
    timers.clear();
    fire();
    return ms;
  }

 private:
  EngineRun& run_;
  hub_https::ConnectOptions options_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::thread> threads_;
};

const Json STATUS = {{"snapshot", {{"name", "Box"}, {"services", {{"nginx", "active"}}}}},
                     {"problems", Json::array({Json{{"key", "svc:nginx"}}})},
                     {"ignored", Json::array()}};

struct ServerOnHub {
  ScopedKey key{KEY};
  TestHub hub;
  FakeServerAgent agent{hub};
  EngineRun run{hub};
  std::mutex mutex;
  std::map<std::string, RestAnswer> answers;  // by method and path
  EngineHost host{hub, run};
  ServerView view;
  ServerModel model{host, view};

  ServerOnHub() {
    hub.set_rest_handler([this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      const std::string path = r.target.substr(0, r.target.find('?'));
      auto it = answers.find(r.method + " " + path);
      return it == answers.end() ? RestAnswer{404, R"({"detail": "Not found"})"} : it->second;
    });
    answer("GET /api/v1/server/status", STATUS);
    agent.set_answer("server_status", Json{{"containers", Json::array()}, {"docker", "Docker is not installed"}});
    run.start();
    EXPECT_TRUE(run.wait_for([&] { return run.node().connected(); }));
    hub.send(Json{{"type", "snapshot"},
                  {"devices", Json::array({Json{{"device_id", agent.device_id()},
                                                {"device_type", "server"},
                                                {"name", "Box"},
                                                {"online", true}}})}});
    EXPECT_TRUE(run.wait_for([&] { return run.node().devices()->contains(agent.device_id()); }));
    model.on_built();
    model.visible = true;
    model.on_show();
  }
  void answer(const std::string& what, const Json& body, int status = 200) {
    std::lock_guard lock(mutex);
    answers[what] = RestAnswer{status, body.dump()};
  }
  std::vector<RecordedRequest> requests_to(const std::string& prefix) {
    std::vector<RecordedRequest> out;
    for (const auto& r : hub.requests()) {
      if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }
};

TEST(ServerEngine, TheStatusReadCarriesTheKeyAndA404NamesTheMonitor) {
  ServerOnHub s;
  ASSERT_TRUE(s.host.run_until([&] { return s.model.status.has_value(); }));
  EXPECT_TRUE(s.model.reachable());
  const auto reads = s.requests_to("/api/v1/server/status");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].method, "GET");
  EXPECT_EQ(reads[0].target, "/api/v1/server/status?refresh=false");
  EXPECT_EQ(reads[0].headers.at("authorization"), "Bearer " + KEY);
  EXPECT_EQ(s.model.subtitle(), "Box");
  // The agent's own status was asked once the server was reachable.
  ASSERT_TRUE(s.host.run_until([&] { return !s.model.agent_busy; }));
  ASSERT_TRUE(s.model.agent.has_value());
  EXPECT_EQ(server_containers(s.model.snapshot(), *s.model.agent).second, "Docker is not installed");

  s.answer("GET /api/v1/server/status", Json{{"detail", "Not found"}}, 404);
  s.model.refresh();
  ASSERT_TRUE(s.host.run_until([&] { return s.model.manual == 0; }));
  EXPECT_EQ(s.model.error, "This Pelbo server doesn't have the server monitor yet — update the hub.");
  EXPECT_EQ(s.host.toasts.back(),
            "error|Server|This Pelbo server doesn't have the server monitor yet — update the hub.");
  EXPECT_NE(s.model.banner_text().find("update the hub. Showing what it reported"), std::string::npos);
}

TEST(ServerEngine, RestartsAndMutesGoToTheHub) {
  ServerOnHub s;
  ASSERT_TRUE(s.host.run_until([&] { return s.model.status.has_value(); }));
  s.answer("POST /api/v1/server/apps/a%2Fb/restart", Json{{"message", "Restarted a/b."}});
  s.model.restart_app("a/b");
  ASSERT_EQ(s.host.confirmed.size(), 1u);
  s.host.confirmed[0]();
  ASSERT_TRUE(s.host.run_until([&] { return s.model.restarting.empty(); }));
  const auto restarts = s.requests_to("/api/v1/server/apps/");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].method, "POST");
  EXPECT_EQ(restarts[0].target, "/api/v1/server/apps/a%2Fb/restart");
  EXPECT_EQ(s.host.toasts.back(), "success|Restart a/b|Restarted a/b.");
  EXPECT_EQ(s.host.fire_timer(), 4000);
  ASSERT_TRUE(s.host.run_until([&] { return s.model.fetching == 0; }));
  EXPECT_EQ(s.requests_to("/api/v1/server/status").size(), 2u);

  s.answer("POST /api/v1/server/apps/pelbo-server/restart", Json::object());
  s.model.restart_app("pelbo-server");
  s.host.confirmed.back()();
  ASSERT_TRUE(s.host.run_until([&] { return s.model.restarting.empty(); }));
  EXPECT_EQ(s.host.toasts.back(), "success|Restart pelbo-server|Restarted pelbo-server.");
  EXPECT_EQ(s.host.fire_timer(), 12000);
  ASSERT_TRUE(s.host.run_until([&] { return s.model.fetching == 0; }));

  // A mute answered without `ignored`: the page's own list, and a read at once.
  s.answer("POST /api/v1/server/ignore", Json{{"ok", true}});
  const auto reads = s.requests_to("/api/v1/server/status").size();
  s.model.set_muted("svc:nginx", true);
  ASSERT_TRUE(s.host.run_until([&] { return s.model.muting.empty(); }));
  EXPECT_EQ(s.requests_to("/api/v1/server/ignore").back().body, R"({"key":"svc:nginx","ignore":true})");
  EXPECT_EQ((*s.model.status)["ignored"], Json::array({"svc:nginx"}));
  EXPECT_EQ(s.model.chip().text, "●  Healthy");
  ASSERT_TRUE(s.host.run_until([&] { return s.model.fetching == 0; }));
  EXPECT_EQ(s.requests_to("/api/v1/server/status").size(), reads + 1);
}

TEST(ServerEngine, AControlReachesTheAgentAndASilentAgentTimesOut) {
  ServerOnHub s;
  ASSERT_TRUE(s.host.run_until([&] { return s.model.status.has_value() && !s.model.agent_busy; }));
  s.model.control("service", "nginx", "restart");
  ASSERT_EQ(s.host.confirmed.size(), 1u);
  s.host.confirmed[0]();
  EXPECT_EQ(s.host.logs.back(), "[UI] Server: restart service nginx");
  ASSERT_TRUE(s.host.run_until([&] { return s.model.controlling.empty(); }));
  const Json last = s.agent.received().back();
  EXPECT_EQ(last["action"], "control");
  EXPECT_EQ(last["payload"], (Json{{"kind", "service"}, {"name", "nginx"}, {"action", "restart"}}));
  EXPECT_EQ(s.host.toasts.back().substr(0, 22), "success|Restart nginx|");
  EXPECT_EQ(s.host.logs.back().substr(0, 20), "[UI] Restart nginx: ");
  EXPECT_EQ(s.host.fire_timer(), 3000);
  ASSERT_TRUE(s.host.run_until([&] { return s.model.fetching == 0; }));
  EXPECT_EQ(s.requests_to("/api/v1/server/status").size(), 2u);

  // The agent stays silent: the engine's wait of 140 s, then the sentence.
  s.agent.silence("control");
  s.agent.silence("list_dir");
  const auto timers = s.run.clock.scheduled().size();
  s.model.control("container", "db", "stop");
  s.host.confirmed.back()();
  Json listing;
  s.model.action("list_dir", Json{{"path", ""}}, [&](const Json& r) { listing = r; });
  ASSERT_TRUE(s.run.clock.wait_scheduled(timers + 2));
  s.run.clock.advance(61);
  ASSERT_TRUE(s.host.run_until([&] { return !listing.is_null(); }));
  EXPECT_EQ(fail_text(listing, "list_dir"),
            "The server didn't answer within 60 seconds (it may still be working on it).");
  EXPECT_FALSE(s.model.controlling.empty());
  s.run.clock.advance(80);
  ASSERT_TRUE(s.host.run_until([&] { return s.model.controlling.empty(); }));
  EXPECT_EQ(s.host.toasts.back(),
            "error|Stop db|The server didn't answer within 2 minutes (it may still be working on it).");
  EXPECT_EQ(s.host.logs.back(), "[-] Stop db: The server didn't answer within 2 minutes (it may still be working on it).");
}

}  // namespace
}  // namespace pelbo
