#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "hub_https.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using pelbo::testing::TempDir;

TEST(HubHttps, HubAddressFromTheWebSocketAddress) {
  struct Case {
    std::string url, scheme, host;
    int port;
    std::string base;
  } cases[] = {
      {"ws://127.0.0.1:8000/ws/devices", "http", "127.0.0.1", 8000, ""},
      {"wss://hub.example.com/ws/devices", "https", "hub.example.com", 443, ""},
      {"wss://hub.example.com:8443/pelbo/ws/devices", "https", "hub.example.com", 8443, "/pelbo"},
      {"wss://Hub.Example.com/a/b//ws/devices", "https", "hub.example.com", 443, "/a/b"},
      {"ws://[::1]:9000/ws/devices", "http", "::1", 9000, ""},
      {"ws:///ws/devices", "http", "127.0.0.1", 80, ""},
  };
  for (const auto& c : cases) {
    auto h = hub_https::hub_from(c.url);
    EXPECT_EQ(h.scheme, c.scheme) << c.url;
    EXPECT_EQ(h.host, c.host) << c.url;
    EXPECT_EQ(h.port, c.port) << c.url;
    EXPECT_EQ(h.base_path, c.base) << c.url;
  }
}

TEST(HubHttps, SavedAddressOnlyForItsOwnHost) {
  TempDir dir;
  auto f = dir / "hub_address.json";
  EXPECT_FALSE(hub_https::cached_ip("hub.example.com", f));
  dir.write("hub_address.json", R"({"host": "hub.example.com", "ip": "203.0.113.7", "saved_at": 1})");
  EXPECT_EQ(hub_https::cached_ip("hub.example.com", f), "203.0.113.7");
  EXPECT_FALSE(hub_https::cached_ip("other.example.com", f));
  dir.write("hub_address.json", "not json");
  EXPECT_FALSE(hub_https::cached_ip("hub.example.com", f));
  dir.write("hub_address.json", R"(["hub.example.com"])");
  EXPECT_FALSE(hub_https::cached_ip("hub.example.com", f));
}

TEST(HubHttps, FastLookup) {
  EXPECT_TRUE(hub_https::resolve_fast("localhost", 80));
  EXPECT_FALSE(hub_https::resolve_fast("no-such-host.invalid", 80));  // fails at once
}

// Against a loopback TLS hub whose certificate is for a test host name that
// no resolver knows: only the saved address can reach it.
namespace {

struct TlsFixture {
  TempDir dir;
  std::filesystem::path ca_file;
  explicit TlsFixture(const pelbo::testing::TestHub& hub) {
    ca_file = dir.write("ca.pem", hub.ca_pem());
    hub_https::set_ca_file(ca_file);
  }
  ~TlsFixture() { hub_https::set_ca_file({}); }
};

hub_https::ConnectOptions through_saved(int port, double cap = hub_https::SAVED_ADDRESS_CAP_SEC) {
  hub_https::ConnectOptions o;
  o.hub = hub_https::HubAddress{"https", "hub.pelbo.test", port, ""};
  o.lookup_fast = [](const std::string&, int) { return false; };  // the lookup is too slow
  o.saved_address = [](const std::string& host) -> std::optional<std::string> {
    if (host == "hub.pelbo.test") return "127.0.0.1";
    return std::nullopt;
  };
  o.saved_address_cap = cap;
  return o;
}

}  // namespace

TEST(HubHttps, AHangingLookupGivesUpAndTheSavedAddressCarriesTheCall) {
  // The probe itself: a lookup that never answers gives false after the wait.
  auto release = std::make_shared<std::promise<void>>();
  auto gate = release->get_future().share();
  EXPECT_FALSE(hub_https::resolve_fast("hub.pelbo.test", 443, 0.2, [gate](const std::string&, const std::string&, bool) {
    gate.wait();
    return LookupAnswer{};
  }));
  release->set_value();  // the abandoned lookup finishes on its own thread

  pelbo::testing::TestHub hub({.tls = true, .cert_host = "hub.pelbo.test"});
  TlsFixture tls(hub);
  hub.set_rest_handler([](const pelbo::testing::RecordedRequest&) {
    pelbo::testing::RestAnswer a;
    a.body = R"({"ok": true})";
    return a;
  });
  hub_https::Connection c = hub_https::connect(20, through_saved(hub.port()));
  EXPECT_EQ(c.dial_address(), "127.0.0.1");
  hub_https::Request req;
  req.path = "/api/v1/ping";
  req.headers = {{"Authorization", "Bearer k"}};
  hub_https::Response r = c.exchange(req);
  ASSERT_TRUE(r.reached) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok": true})");
  ASSERT_EQ(hub.requests().size(), 1u);
  EXPECT_EQ(hub.requests()[0].headers["host"], "hub.pelbo.test:" + std::to_string(hub.port()));
}

TEST(HubHttps, ASavedAddressThatNeverAnswersTlsFallsBackToTheName) {
  // A listener whose backlog completes the TCP handshake but never speaks.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  hub_https::Connection c = hub_https::connect(20, through_saved(ntohs(addr.sin_port), 0.3));
  ::close(fd);
  EXPECT_FALSE(c.dial_address());  // the name is dialled, with the caller's full time-out
  EXPECT_EQ(c.hub().host, "hub.pelbo.test");
}

TEST(HubHttps, ACertificateForAnotherNameNeverCarriesTheCall) {
  pelbo::testing::TestHub hub({.tls = true, .cert_host = "other.pelbo.test"});
  TlsFixture tls(hub);
  hub_https::Connection c = hub_https::connect(5, through_saved(hub.port()));
  EXPECT_FALSE(c.dial_address());  // the saved address failed the name check
  hub_https::Request req;
  req.path = "/api/v1/ping";
  hub_https::Response r = c.exchange(req);
  EXPECT_FALSE(r.reached);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(hub.requests().empty());  // nothing was sent
}
