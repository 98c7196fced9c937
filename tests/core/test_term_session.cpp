#include "term_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include "support/fake_server_agent.h"
#include "support/test_hub.h"
#include "support/trusted_ca.h"

namespace pelbo {
namespace {

using testing::FakeServerAgent;
using testing::HubOptions;
using testing::TestHub;

const std::string EVENTS = "/ws/events";

// Collects a link's events from its thread.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TerminalEvent> list;

  TerminalEventFn fn() {
    return [this](const TerminalEvent& e) {
      {
        std::lock_guard lock(mutex);
        list.push_back(e);
      }
      changed.notify_all();
    };
  }
  std::vector<std::string> kinds() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(event_kind(e));
    return out;
  }
  std::string output() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& e : list)
      if (auto* o = std::get_if<TermOutput>(&e)) out += o->data;
    return out;
  }
  std::string error() {
    std::lock_guard lock(mutex);
    for (const auto& e : list)
      if (auto* o = std::get_if<TermError>(&e)) return o->text;
    return {};
  }
  // Waits (real time, generously) for the predicate over the events.
  bool wait(const std::function<bool()>& pred, int seconds = 20) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
      lock.unlock();
      const bool ok = pred();
      lock.lock();
      return ok;
    });
  }
  bool wait_closed() {
    return wait([this] { auto k = kinds(); return !k.empty() && k.back() == "closed"; });
  }
};

std::string ws_events(const TestHub& hub, const std::string& token = "key") {
  return hub_events_url(hub.http_url(), token);
}

TEST(TerminalLinkTest, RunsALiveShellFromOpenToExit) {
  TestHub hub;
  FakeServerAgent agent(hub);
  Events ev;
  TerminalLink link(ws_events(hub), "srv-1", ev.fn(), {.cols = 90, .rows = 20});
  link.resize(91, 21);  // before the socket opens: only the size changes
  link.start();
  ASSERT_TRUE(ev.wait([&] { return ev.output().find("$ ") != std::string::npos; }));
  const auto frames = hub.frames_at(EVENTS);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].dump(), Json({{"type", "term_open"}, {"sid", link.sid()}, {"device_id", "srv-1"}, {"cols", 91}, {"rows", 21}}).dump());
  EXPECT_TRUE(std::regex_match(link.sid(), std::regex("lt[0-9a-f]{12}")));
  EXPECT_TRUE(hub.frames_of("term_resize").empty());
  link.resize(100, 30);
  link.send_input("");
  link.send_input("stty size\r");
  ASSERT_TRUE(ev.wait([&] { return ev.output().find("30 100") != std::string::npos; })) << ev.output();
  link.send_input("exit 3\r");
  ASSERT_TRUE(ev.wait_closed());
  const auto kinds = ev.kinds();
  EXPECT_EQ(kinds.front(), "open");
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[kinds.size() - 2], "exit");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "closed"), 1);
  {
    std::lock_guard lock(ev.mutex);
    EXPECT_EQ(std::get<TermExited>(ev.list[ev.list.size() - 2]).code, Json(3));
  }
  for (const auto& f : hub.frames_of("term_input")) EXPECT_NE(text(member(f, "data")), "");
  EXPECT_TRUE(hub.frames_of("term_close").empty());
}

TEST(TerminalLinkTest, SkipsForeignFramesAndSaysQuietOnce) {
  TestHub hub;
  Events ev;
  TerminalLink link(ws_events(hub), "srv-1", ev.fn(), {.quiet_sec = 0.05});
  link.start();
  ASSERT_TRUE(ev.wait([&] { auto k = ev.kinds(); return std::count(k.begin(), k.end(), "quiet") == 1; }));
  hub.send_raw("not json", false, EVENTS);
  hub.send_raw("[1, 2]", false, EVENTS);
  hub.send(Json{{"type", "term_output"}, {"sid", "lt000000000000"}, {"data", "foreign"}}, EVENTS);
  hub.send(Json{{"type", "term_banner"}, {"sid", link.sid()}, {"data", "other type"}}, EVENTS);
  hub.send(Json{{"type", "term_output"}, {"sid", link.sid()}}, EVENTS);
  // A name that was not UTF-8 on the server, as its agent escapes it.
  hub.send_raw(R"({"type":"term_output","sid":")" + link.sid() + R"(","data":"caf\udce9 "})", false, EVENTS);
  hub.send(Json{{"type", "term_output"}, {"sid", link.sid()}, {"data", "mine"}}, EVENTS);
  ASSERT_TRUE(ev.wait([&] { return ev.output() == "caf\xEF\xBF\xBD mine"; })) << ev.output();
  link.close();
  ASSERT_TRUE(ev.wait_closed());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"open", "quiet", "output", "output", "output", "closed"}));
  ASSERT_TRUE(hub.wait_until([&] { return !hub.frames_of("term_close").empty(); }));
  EXPECT_EQ(member(hub.frames_of("term_close")[0], "sid"), link.sid());
}

TEST(TerminalLinkTest, NoQuietWhenOutputCameFirst) {
  TestHub hub;
  Events ev;
  hub.on_frame_at([&](const std::string&, const Json& f) {
    if (member(f, "type") == "term_open")
      hub.send(Json{{"type", "term_exit"}, {"sid", member(f, "sid")}, {"code", nullptr}}, EVENTS);
  });
  TerminalLink link(ws_events(hub), "srv-1", ev.fn(), {.quiet_sec = 0.3});
  link.start();
  ASSERT_TRUE(ev.wait_closed());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"open", "exit", "closed"}));
}

struct FailureCase {
  const char* name;
  std::function<void(TestHub&)> arrange;  // before the link starts
  std::function<void(TestHub&)> act;      // after "open"
  const char* sentence;
  double ping_sec = TERMINAL_PING_SEC;
  double open_timeout_sec = TERMINAL_OPEN_TIMEOUT_SEC;
};

TEST(TerminalLinkTest, FailuresGiveTheirSentences) {
  const std::string token = "k y/+";
  const char* const refused = "The hub refused the terminal: it needs this PC signed in as the hub owner.";
  const char* const dropped = "The connection to the hub dropped.";
  const FailureCase cases[] = {
      {"refused 403", [](TestHub& h) { h.set_refusal(403); }, nullptr, refused},
      {"close 4001", nullptr, [](TestHub& h) { h.close(4001, "owner only", EVENTS); }, refused},
      {"cut connection", nullptr, [](TestHub& h) { h.drop(EVENTS); }, dropped},
      {"close 1011", nullptr, [](TestHub& h) { h.close(1011, "", EVENTS); }, dropped},
      // A message over the 4 MiB limit, and a hub that stops answering the
      // keep-alive pings once the session is open.
      {"message too big", nullptr, [](TestHub& h) { h.send_raw(std::string(TERMINAL_MAX_MESSAGE_BYTES + 1, 'x'), false, EVENTS); },
       dropped},
      {"keep-alive time-out", [](TestHub& h) { h.set_deaf(true); }, nullptr, dropped, 0.2},
      // No answer to the opening handshake: the hub can't be reached.
      {"opening time-out", [](TestHub& h) { h.set_stall(true); }, nullptr, "Can't reach the hub for the terminal.",
       TERMINAL_PING_SEC, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHub hub;
    if (c.arrange) c.arrange(hub);
    Events ev;
    TerminalLink link(ws_events(hub, token), "srv-1", ev.fn(),
                      {.token = token, .ping_sec = c.ping_sec, .open_timeout_sec = c.open_timeout_sec});
    link.start();
    if (c.act) {
      ASSERT_TRUE(ev.wait([&] { return !ev.kinds().empty(); }));
      c.act(hub);
    }
    ASSERT_TRUE(ev.wait_closed());
    EXPECT_EQ(ev.error(), c.sentence);
    const auto kinds = ev.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "error"), 1);
    EXPECT_EQ(kinds.back(), "closed");
    hub.set_stall(false);
  }
  // A dead port.
  int dead_port;
  {
    TestHub gone;
    dead_port = gone.port();
  }
  Events ev;
  TerminalLink link("ws://127.0.0.1:" + std::to_string(dead_port) + "/ws/events?token=k+y%2F%2B", "srv-1", ev.fn(),
                    {.token = token});
  link.start();
  ASSERT_TRUE(ev.wait_closed());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"error", "closed"}));
  EXPECT_EQ(ev.error(), "Can't reach the hub for the terminal.");
}

TEST(TerminalLinkTest, CloseBeforeStartGivesOnlyClosed) {
  TestHub hub;
  Events ev;
  TerminalLink link(ws_events(hub), "srv-1", ev.fn());
  link.close();
  link.start();
  ASSERT_TRUE(ev.wait_closed());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"closed"}));
  EXPECT_TRUE(hub.frames_of("term_open").empty());
}

TEST(TerminalLinkTest, CloseDuringAStalledHandshakeGivesOnlyClosed) {
  TestHub hub;
  hub.set_stall(true);
  Events ev;
  TerminalLink link(ws_events(hub), "srv-1", ev.fn());
  link.start();
  link.send_input("lost\r");  // before the socket opens: dropped
  ASSERT_TRUE(hub.wait_until([&] { return hub.stalled() == 1; }));
  link.close();
  ASSERT_TRUE(ev.wait_closed());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"closed"}));
  hub.set_stall(false);
  EXPECT_TRUE(hub.frames_of("term_open").empty());
  EXPECT_TRUE(hub.frames_of("term_input").empty());
}

TEST(TerminalLinkTest, TlsOpensOnlyWithATrustedCertificateForTheHost) {
  TestHub good_hub(HubOptions{.tls = true, .cert_host = "localhost"});
  const std::string url = "wss://localhost:" + std::to_string(good_hub.port()) + "/ws/events?token=key";
  {
    Events ev;
    TerminalLink link(url, "srv-1", ev.fn(), {.extra_ca_pem = good_hub.ca_pem()});
    link.start();
    ASSERT_TRUE(ev.wait([&] { return !ev.kinds().empty(); }));
    EXPECT_EQ(ev.kinds().front(), "open");
    link.close();
    ASSERT_TRUE(ev.wait_closed());
  }
  {
    Events ev;  // no trust in the test authority
    TerminalLink link(url, "srv-1", ev.fn());
    link.start();
    ASSERT_TRUE(ev.wait_closed());
    EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"error", "closed"}));
  }
  TestHub other_host(HubOptions{.tls = true, .cert_host = "other.pelbo.test"});
  Events ev;  // trusted authority, but the certificate names another host
  TerminalLink link("wss://localhost:" + std::to_string(other_host.port()) + "/ws/events?token=key", "srv-1", ev.fn(),
                    {.extra_ca_pem = other_host.ca_pem()});
  link.start();
  ASSERT_TRUE(ev.wait_closed());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"error", "closed"}));
  EXPECT_TRUE(other_host.frames_of("term_open").empty());
  EXPECT_EQ(good_hub.frames_of("term_open").size(), 1u);
}

TEST(TerminalLinkTest, TlsTrustsTheSystemsRootsAsTheEngineDoes) {
  // The test CA among the system's roots (on Windows its ROOT store), and
  // none handed to the link.
  TestHub hub(HubOptions{.tls = true, .cert_host = "localhost"});
  testing::TrustedTestCa trusted(hub.ca_pem());
  ASSERT_EQ(trusted.error(), "");
  auto url = [](const TestHub& h) { return "wss://localhost:" + std::to_string(h.port()) + "/ws/events?token=key"; };
  {
    Events ev;
    TerminalLink link(url(hub), "srv-1", ev.fn());
    link.start();
    ASSERT_TRUE(ev.wait([&] { return !ev.kinds().empty(); }));
    EXPECT_EQ(ev.kinds().front(), "open") << ev.error();
    link.send_input("over tls\r");
    EXPECT_TRUE(hub.wait_until([&] { return !hub.frames_of("term_input").empty(); }));
    link.close();
    ASSERT_TRUE(ev.wait_closed());
  }
  // A hub whose CA is not among them.
  TestHub other(HubOptions{.tls = true, .cert_host = "localhost"});
  Events ev;
  TerminalLink link(url(other), "srv-1", ev.fn());
  link.start();
  ASSERT_TRUE(ev.wait_closed()) << ::testing::PrintToString(ev.kinds());
  EXPECT_EQ(ev.kinds(), (std::vector<std::string>{"error", "closed"}));
  EXPECT_TRUE(other.frames_of("term_open").empty());
}

TEST(TerminalLinkTest, EventsAddressTable) {
  const struct {
    const char* hub;
    const char* token;
    const char* want;
  } cases[] = {
      {" https://hub.example.com/ws/devices?token=old ", "abc", "wss://hub.example.com/ws/events?token=abc"},
      {"http://10.0.0.5:8000", "abc", "ws://10.0.0.5:8000/ws/events?token=abc"},
      {"ws://h:1/x/ws/devices", "abc", "ws://h:1/x/ws/events?token=abc"},
      {"wss://h/", "abc", "wss://h/ws/events?token=abc"},
      {"https://h/base/", "k y/+", "wss://h/base/ws/events?token=k+y%2F%2B"},
      {"", "abc", "/ws/events?token=abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(hub_events_url(c.hub, c.token), c.want) << c.hub;
}

TEST(TerminalLinkTest, ScrubHidesTheKeyRawAndEncoded) {
  EXPECT_EQ(scrub("bad k y/+ and k+y%2F%2B and k%20y%2F%2B", "k y/+"), "bad *** and *** and ***");
  EXPECT_EQ(scrub("unchanged", ""), "unchanged");
  EXPECT_EQ(scrub("", "k"), "");
  EXPECT_NE(new_sid(), new_sid());
}

}  // namespace
}  // namespace pelbo
