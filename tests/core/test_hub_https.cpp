#include <gtest/gtest.h>

#include "hub_https.h"
#include "support/temp_dir.h"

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
