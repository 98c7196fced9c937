#include <gtest/gtest.h>

#include <atomic>

#include "pairing.h"
#include "support/account_hub.h"
#include "support/fake_clock.h"
#include "support/test_hub.h"

using namespace pelbo;
using pelbo::testing::AccountHub;
using pelbo::testing::FakeClock;
using pelbo::testing::RestAnswer;
using pelbo::testing::TestHub;

namespace {

struct PairHub {
  TestHub hub;
  AccountHub account;
  FakeClock clock;
  explicit PairHub(AccountHub::Setup setup = {}) : account(std::move(setup)) {
    hub.set_rest_handler(account.handler(hub.http_url()));
  }
  pairing::PairOptions options() {
    pairing::PairOptions o;
    o.open_browser = false;
    o.clock = &clock;
    o.sleeper = &clock;
    return o;
  }
};

}  // namespace

TEST(Pairing, PendingTwiceThenApproved) {
  PairHub t;
  auto o = t.options();
  std::string code, url;
  o.on_code = [&](const std::string& c, const std::string& u) { code = c, url = u; };
  Json r = pairing::pair_device(t.hub.http_url() + "/", "pc_box", "pc", "Box", o);
  EXPECT_EQ(r, (Json{{"success", true}, {"device_key", "dk_test_0123456789abcdefghij"}, {"email", "ana@example.com"},
                     {"code", "K7Q-4ZP"}}));
  EXPECT_EQ(code, "K7Q-4ZP");
  EXPECT_EQ(url, t.hub.http_url() + "/pair?code=K7Q-4ZP");
  EXPECT_EQ(t.account.polls(), 3);
  EXPECT_EQ(t.clock.sleeps(), (std::vector<double>{2.0, 2.0, 2.0}));
  auto seen = t.hub.requests();
  EXPECT_EQ(seen[0].target, "/api/v1/pair/start");
  EXPECT_EQ(parse_json(seen[0].body).value(), (Json{{"device_id", "pc_box"}, {"device_type", "pc"}, {"name", "Box"}}));
  EXPECT_EQ(parse_json(seen[1].body).value(), (Json{{"code", "K7Q-4ZP"}, {"poll_secret", "poll-secret-1"}}));
  for (auto& s : seen) EXPECT_EQ(s.headers["x-pelbo-client"], "pc");
}

TEST(Pairing, AnExpiredCodeEndsAtOnce) {
  struct Case {
    RestAnswer poll;
    std::string error;
  } cases[] = {
      {{.status = 410, .body = R"({"detail": "That pairing code is used up."})"}, "That pairing code is used up."},
      {{.status = 404, .body = R"({"success": false, "error": ""})"}, "The pairing code expired."},
  };
  for (const auto& c : cases) {
    PairHub t;
    t.account.force("/api/v1/pair/poll", c.poll);
    EXPECT_EQ(pairing::pair_device(t.hub.http_url(), "pc_box", "pc", "Box", t.options()),
              (Json{{"success", false}, {"error", c.error}}));
    EXPECT_EQ(t.account.polls(), 1);
  }
}

TEST(Pairing, OtherFailuresKeepPolling) {
  PairHub t({.pending_polls = 3});
  t.account.on_poll([&](int poll) {
    if (poll == 1) t.account.force("/api/v1/pair/poll", {.status = 500, .body = ""});
    if (poll == 2) t.account.force("/api/v1/pair/poll", {.status = 200, .body = "not json"});
    if (poll == 3) t.account.force("/api/v1/pair/poll", {.status = 200, .body = R"({"status": "pending"})"});
  });
  Json r = pairing::pair_device(t.hub.http_url(), "pc_box", "pc", "Box", t.options());
  EXPECT_EQ(r["success"], false);  // the forced pending answer stays after poll 3
  EXPECT_EQ(r["error"], "Pairing timed out. Start it again from the tray menu.");
}

TEST(Pairing, TheHubsExpiryShortensTheWait) {
  PairHub t({.approve = false, .expires_in = 120});
  const double start = t.clock.monotonic();
  Json r = pairing::pair_device(t.hub.http_url(), "pc_box", "pc", "Box", t.options());
  EXPECT_EQ(r, (Json{{"success", false}, {"error", "Pairing timed out. Start it again from the tray menu."}}));
  EXPECT_EQ(t.account.polls(), 60);
  EXPECT_DOUBLE_EQ(t.clock.monotonic() - start, 120.0);
}

TEST(Pairing, AStopEndsItWithinOnePoll) {
  PairHub t({.approve = false});
  std::atomic<bool> stop = false;
  t.account.on_poll([&](int poll) {
    if (poll == 2) stop = true;
  });
  auto o = t.options();
  o.should_stop = [&] { return stop.load(); };
  Json r = pairing::pair_device(t.hub.http_url(), "pc_box", "pc", "Box", o);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(t.account.polls(), 2);
}

TEST(Pairing, ARefusedStart) {
  PairHub t;
  t.account.force("/api/v1/pair/start", {.status = 200, .body = R"({"success": false})"});
  EXPECT_EQ(pairing::pair_device(t.hub.http_url(), "pc_box", "pc", "Box", t.options()),
            (Json{{"success", false}, {"error", "The hub refused to start pairing."}}));
  t.account.force("/api/v1/pair/start", {.status = 429, .body = R"({"detail": "Too many pairings."})"});
  EXPECT_EQ(pairing::pair_device(t.hub.http_url(), "pc_box", "pc", "Box", t.options()),
            (Json{{"success", false}, {"error", "Too many pairings."}}));
  EXPECT_EQ(pairing::_post(t.hub.http_url(), "/api/v1/pair/start", Json::object())["_status"], 429);
}
