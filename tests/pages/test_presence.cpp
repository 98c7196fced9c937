#include <gtest/gtest.h>

#include "app_window/pages/presence.h"

using namespace pelbo;

TEST(Presence, DeviceOnlineReadsFlagThenPresenceThenStatus) {
  EXPECT_TRUE(device_online({{"online", true}, {"status", "offline"}}));
  EXPECT_FALSE(device_online({{"online", false}, {"presence", {{"state", "online"}}}}));
  EXPECT_TRUE(device_online({{"presence", {{"state", "online"}}}, {"status", "offline"}}));
  EXPECT_FALSE(device_online({{"presence", {{"state", "offline"}}}, {"status", "online"}}));
  EXPECT_TRUE(device_online({{"presence", {{"state", "away"}}}, {"status", "online"}}));
  EXPECT_FALSE(device_online(Json::array({1})));
  EXPECT_FALSE(device_online("online"));
}

TEST(Presence, PickPhoneKeepsTheFollowedOneWhileItIsOnlineOrNoneIs) {
  const Json a = {{"device_id", "a"}, {"device_type", "mobile"}, {"online", false}, {"last_seen", 50}};
  const Json b = {{"device_id", "b"}, {"device_type", "mobile"}, {"online", false}, {"last_seen", 90}};
  const Json c = {{"device_id", "c"}, {"device_type", "mobile"}, {"online", true}, {"last_seen", 10}};
  const Json pc = {{"device_id", "pc"}, {"device_type", "pc"}, {"online", true}};
  const Json nameless = {{"device_type", "mobile"}, {"online", true}};
  EXPECT_EQ((*pick_phone(Json::array({a, b, pc, nameless}), "a"))["device_id"], "a");  // none online
  EXPECT_EQ((*pick_phone(Json::array({a, b}), std::nullopt))["device_id"], "b");       // latest seen
  EXPECT_EQ((*pick_phone(Json{{"a", a}, {"c", c}}, "a"))["device_id"], "c");           // c is online
  EXPECT_EQ((*pick_phone(Json::array({a, c}), "c"))["device_id"], "c");
  EXPECT_FALSE(pick_phone(Json::array({pc, nameless}), std::nullopt));
  EXPECT_FALSE(pick_phone("nothing", "a"));
}

TEST(Presence, RingPayload) {
  EXPECT_EQ(PHONE_RING().dump(), R"({"message":"Find My Phone","duration_sec":20})");
}

TEST(Presence, LinksAndNotes) {
  struct Case {
    const char* text;
    bool url;
    const char* as;
  };
  for (const Case& c : {
           Case{"  https://example.com/a b", false, "https://example.com/a b"},
           Case{"HTTP://Example.com", true, "HTTP://Example.com"},
           Case{"www.example.com", true, "https://www.example.com"},
           Case{"example.com", true, "https://example.com"},
           Case{"my-site.co.uk:8080/path?q=1#top", true, "https://my-site.co.uk:8080/path?q=1#top"},
           Case{"192.168.1.10:8123", true, "http://192.168.1.10:8123"},
           Case{"10.0.0.1", true, "http://10.0.0.1"},
           Case{"10.0.0.1x.com", true, "https://10.0.0.1x.com"},
           Case{"-bad.com", false, "https://-bad.com"},
           Case{"example.c", false, "https://example.c"},
           Case{"example.com:123456", false, "https://example.com:123456"},
           Case{"buy milk", false, "https://buy milk"},
           Case{"localhost", false, "https://localhost"},
           Case{"", false, "https://"},
       }) {
    EXPECT_EQ(looks_like_url(std::string(c.text)), c.url) << c.text;
    EXPECT_EQ(as_url(std::string(c.text)), c.as) << c.text;
  }
  EXPECT_FALSE(looks_like_url(std::nullopt));
}
