#include "hub_address.h"

#include <gtest/gtest.h>

#include <future>

#include "base/json.h"

#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace pelbo {
namespace {

using testing::FakeClock;
using testing::TempDir;

TEST(HubAddress, Parts) {
  auto a = parse_hub_address("wss://Hub.Example/ws/devices");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "Hub.Example");
  EXPECT_EQ(a->port, "443");
  EXPECT_TRUE(a->tls);
  EXPECT_FALSE(a->explicit_port);
  a = parse_hub_address("ws://[::1]:8000");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "::1");
  EXPECT_EQ(a->port, "8000");
  EXPECT_EQ(a->target, "/");
  EXPECT_FALSE(parse_hub_address("ftp://h/"));
  EXPECT_FALSE(parse_hub_address("ws://h:99999999/"));
}

TEST(HubAddress, WhichHostsAreNames) {
  EXPECT_TRUE(is_named_host("hub.example"));
  for (const char* h : {"", "localhost", "LocalHost", "10.0.0.1", "::1"}) EXPECT_FALSE(is_named_host(h)) << h;
}

TEST(HubAddress, ProxySettings) {
  struct Case {
    const char* key;
    const char* value;
    bool proxy;
  } cases[] = {{"https_proxy", "http://p:3128", true}, {"WSS_PROXY", "p", true}, {"ALL_PROXY", "p", true},
               {"http_proxy", "p", false},             {"https_proxy", "  ", false}};
  for (const Case& c : cases) {
    auto env = [&](const std::string& k) -> std::optional<std::string> {
      if (k == c.key) return std::string(c.value);
      return std::nullopt;
    };
    EXPECT_EQ(proxy_configured(env), c.proxy) << c.key;
  }
}

TEST(HubAddressCache, ReadsOnlyAValidRecordForTheHost) {
  TempDir dir;
  FakeClock clock;
  struct Case {
    const char* content;
    bool found;
  } cases[] = {{R"({"host":"hub.example","ip":"10.1.2.3","resolved_at":1.5})", true},
               {R"({"host":"other","ip":"10.1.2.3"})", false},
               {R"({"host":"hub.example","ip":"not-an-ip"})", false},
               {"{broken", false},
               {"[]", false}};
  for (const Case& c : cases) {
    HubAddressCache cache(dir.write("hub_address.json", c.content), clock);
    EXPECT_EQ(cache.saved("hub.example").has_value(), c.found) << c.content;
  }
  HubAddressCache missing(dir / "none.json", clock);
  EXPECT_FALSE(missing.saved("hub.example"));
}

TEST(HubAddressCache, SavesAndKeepsThePairInMemory) {
  TempDir dir;
  FakeClock clock(0, 1700000000.25);
  HubAddressCache cache(dir / "sub" / "hub_address.json", clock);
  cache.save("hub.example", "10.1.2.3");
  auto j = parse_json(testing::read_text(dir / "sub" / "hub_address.json"));
  ASSERT_TRUE(j);
  EXPECT_EQ(*j, (Json{{"host", "hub.example"}, {"ip", "10.1.2.3"}, {"resolved_at", 1700000000.25}}));
  std::filesystem::remove(dir / "sub" / "hub_address.json");
  cache.save("hub.example", "10.1.2.3");  // the same pair: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "hub_address.json"));
  EXPECT_EQ(cache.saved("hub.example"), "10.1.2.3");
}

TEST(NameLookup, LateAnswerStillReachesItsCallback) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<std::string> saved;
  auto lookup = NameLookup::start(
      [gate](const std::string&, const std::string&, bool) {
        gate.wait();
        return LookupAnswer{{"10.0.0.7"}, ""};
      },
      "hub.example", "443", true, [&](const LookupAnswer& a) { saved.set_value(a.addresses[0]); });
  EXPECT_FALSE(lookup->result());
  lookup.reset();  // the caller gave up
  release.set_value();
  EXPECT_EQ(saved.get_future().get(), "10.0.0.7");
}

TEST(NameLookup, SystemLookupOfLoopback) {
  auto answer = system_resolve("127.0.0.1", "80", true);
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.addresses.front(), "127.0.0.1");
}

}  // namespace
}  // namespace pelbo
