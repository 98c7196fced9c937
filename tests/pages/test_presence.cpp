#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>

#include "app_window/pages/presence.h"
#include "support/temp_dir.h"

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

TEST(Presence, LinkEdgeCasesAndQuickdropPayload) {
  EXPECT_TRUE(looks_like_url(std::string("example.org/docs/page")));
  EXPECT_TRUE(looks_like_url(std::string("WWW.Example.org")));
  EXPECT_TRUE(looks_like_url(std::string("https://x")));
  EXPECT_TRUE(looks_like_url(std::string("999.999.999.999")));
  EXPECT_FALSE(looks_like_url(std::string("readme.1")));
  EXPECT_FALSE(looks_like_url(std::string("visit example.org")));
  EXPECT_FALSE(looks_like_url(std::string("   ")));
  // Digits of other scripts are not digits of an address or a port.
  EXPECT_FALSE(looks_like_url(std::string("١٢.٣٤.٥٦.٧٨")));
  EXPECT_FALSE(looks_like_url(std::string("example.org:٨٠")));
  EXPECT_EQ(as_url(std::string("192.168.0.5/admin")), "http://192.168.0.5/admin");
  EXPECT_EQ(as_url(std::string("HTTPS://Example.org")), "HTTPS://Example.org");
  EXPECT_EQ(as_url(std::string("1.2.3.4.example.org")), "https://1.2.3.4.example.org");

  EXPECT_EQ(quickdrop_payload(std::string("  buy milk and eggs  ")).dump(),
            R"({"text":"buy milk and eggs","title":"From PC"})");
  EXPECT_EQ(quickdrop_payload(std::string("example.org")).dump(), R"({"url":"https://example.org"})");
  EXPECT_EQ(quickdrop_payload(std::nullopt).dump(), R"({"text":"","title":"From PC"})");
}

TEST(Presence, AlarmTimes) {
  using Hm = std::optional<std::pair<int, int>>;
  struct Case {
    const char* typed;
    Hm want;
  };
  for (const Case& c : {
           Case{"7:30 am", std::pair{7, 30}},     Case{"7.30pm", std::pair{19, 30}},
           Case{"7 : 30 p.m.", std::pair{19, 30}}, Case{"19:05", std::pair{19, 5}},
           Case{"6h15", std::pair{6, 15}},        Case{"7 pm", std::pair{19, 0}},
           Case{"0730", std::pair{7, 30}},        Case{"1905", std::pair{19, 5}},
           Case{"at 12 am", std::pair{0, 0}},     Case{"12 PM", std::pair{12, 0}},
           Case{"Noon", std::pair{12, 0}},        Case{"  midday ", std::pair{12, 0}},
           Case{"midnight", std::pair{0, 0}},     Case{"0:30", std::pair{0, 30}},
           Case{"7am.", std::pair{7, 0}},         Case{"11 a", std::pair{11, 0}},
           Case{"24:00", std::nullopt},           Case{"13 pm", std::nullopt},
           Case{"0 am", std::nullopt},            Case{"7:5", std::nullopt},
           Case{"7:60", std::nullopt},            Case{"12345", std::nullopt},
           Case{"at", std::nullopt},              Case{"", std::nullopt},
           Case{"٧:٣٠", std::nullopt},            Case{"7:30 tomorrow", std::nullopt},
       })
    EXPECT_EQ(parse_alarm_time(std::string(c.typed)), c.want) << c.typed;
  EXPECT_EQ(parse_alarm_time(std::nullopt), std::nullopt);
}

TEST(Presence, TimerSeconds) {
  struct Case {
    const char* typed;
    std::optional<int> want;
  };
  for (const Case& c : {
           Case{"5", 300},          Case{"2.5", 150},       Case{"2,5", 150},         Case{"90 s", 90},
           Case{"90s", 90},         Case{"1.5h", 5400},     Case{"24 hours", 86400},  Case{"1440", 86400},
           Case{"0.01", 1},         Case{"2.5 sec", 2},     Case{"3.5 secs", 4},      Case{"10 MIN", 600},
           Case{"0", std::nullopt}, Case{"0.5 s", std::nullopt}, Case{"25 h", std::nullopt},
           Case{"1441", std::nullopt}, Case{"1h30", std::nullopt}, Case{"5 days", std::nullopt},
           Case{"-5", std::nullopt}, Case{"+5", std::nullopt}, Case{".5", std::nullopt},
           Case{"", std::nullopt},  Case{"٥", std::nullopt},
       })
    EXPECT_EQ(parse_timer_seconds(std::string(c.typed)), c.want) << c.typed;
  EXPECT_EQ(parse_timer_seconds(std::string(400, '9')), std::nullopt);
}

TEST(Presence, ClockTexts) {
  EXPECT_EQ(fmt_clock(0, 5), "12:05 AM");
  EXPECT_EQ(fmt_clock(12, 0), "12:00 PM");
  EXPECT_EQ(fmt_clock(19, 5), "7:05 PM");
  EXPECT_EQ(fmt_clock(11, 59), "11:59 AM");
}

namespace {

// Berlin's time zone and the C locale's names for one test. The Windows C
// runtime knows no zone names, and its summer-time rule is another
// country's: there a zone two hours ahead of UTC (its name has three
// letters) stands in, Berlin's offset at every moment below (September
// 2026).
#ifdef _WIN32
constexpr const char* BERLIN = "UTC-2";
void reset_time_zone() { _tzset(); }
#else
constexpr const char* BERLIN = "Europe/Berlin";
void reset_time_zone() { tzset(); }
#endif

class PresenceInBerlin : public ::testing::Test {
 protected:
  void SetUp() override {
    tz_.emplace("TZ", BERLIN);
    reset_time_zone();
    saved_locale_ = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
  }
  void TearDown() override {
    tz_.reset();
    reset_time_zone();
    std::setlocale(LC_TIME, saved_locale_.c_str());
  }
  // Saturday 19 September 2026, 00:10 in Berlin.
  static constexpr double NOW = 1789769400;

 private:
  std::optional<pelbo::testing::ScopedEnv> tz_;
  std::string saved_locale_;
};

}  // namespace

TEST_F(PresenceInBerlin, WhenCountsCalendarDays) {
  EXPECT_EQ(fmt_when(1789768500, NOW), "yesterday 11:55 PM");  // 15 minutes before
  EXPECT_EQ(fmt_when(1789803000, NOW), "9:30 AM");             // later today
  EXPECT_EQ(fmt_when(NOW + 3 * 86400, NOW), "12:10 AM");       // days ahead: the clock alone
  EXPECT_EQ(fmt_when(1789501320, NOW), "Tue 9:42 PM");
  EXPECT_EQ(fmt_when(1789328520, NOW), "Sun 9:42 PM");         // 6 days
  EXPECT_EQ(fmt_when(1789242120, NOW), "12 Sep 9:42 PM");      // 7 days
  EXPECT_EQ(fmt_when("1789768500", NOW), "yesterday 11:55 PM");
  for (const Json& bad : {Json(std::nan("")), Json(1e300), Json(-1e300), Json("soon"), Json(), Json::array()})
    EXPECT_EQ(fmt_when(bad, NOW), "—") << bad.dump();
}

TEST_F(PresenceInBerlin, LastSeen) {
  EXPECT_EQ(fmt_last_seen(0, NOW), "Never seen");
  EXPECT_EQ(fmt_last_seen(Json(), NOW), "Never seen");
  EXPECT_EQ(fmt_last_seen(-5, NOW), "Never seen");
  EXPECT_EQ(fmt_last_seen("x", NOW), "Never seen");
  EXPECT_EQ(fmt_last_seen(NOW - 2, NOW), "Last seen just now");
  EXPECT_EQ(fmt_last_seen(NOW + 60, NOW), "Last seen just now");
  EXPECT_EQ(fmt_last_seen(NOW - 21599, NOW), "Last seen 5h ago");
  EXPECT_EQ(fmt_last_seen(NOW - 21600, NOW), "Last seen yesterday 6:10 PM");
}

TEST_F(PresenceInBerlin, PresenceLines) {
  const double seen = 1789768500;  // yesterday 11:55 PM
  struct Case {
    Json device;
    const char* line;
  };
  for (const Case& c : {
           Case{{{"online", true}, {"telemetry", {{"last_ping_ms", 63.5}}}}, "Online · 64 ms"},
           Case{{{"online", true}, {"telemetry", {{"last_ping_ms", "12.4"}}}}, "Online · 12 ms"},
           Case{{{"online", true}, {"telemetry", "none"}}, "Online"},
           Case{{{"presence", {{"state", "online"}}}}, "Online"},
           // An offline phone whose block still says online: the block is ignored.
           Case{{{"online", false}, {"last_seen", seen},
                 {"presence", {{"state", "online"}, {"since", 5}, {"reason_text", "Battery died"}}}},
                "Offline since yesterday 11:55 PM"},
           Case{{{"online", false}, {"last_seen", 5},
                 {"presence", {{"state", "offline"}, {"since", 0}, {"last_online_at", seen},
                               {"reason_text", "  The phone\nlost   its network "}}}},
                "Offline since yesterday 11:55 PM — The phone lost its network"},
           Case{{{"status", "offline"}, {"last_seen", 0}}, "Offline"},
           Case{{{"status", "offline"}, {"presence", {{"state", "offline"}, {"reason_text", "Asleep"}}}},
                "Offline — Asleep"},
           Case{Json("phone"), "Offline"},
       })
    EXPECT_EQ(presence_line(c.device, NOW), c.line) << c.device.dump();
}

TEST(Presence, PickPhoneFollowsOnlinePhonesWithoutFlipping) {
  auto phone = [](const char* id, bool online, double seen) {
    return Json{{"device_id", id}, {"device_type", "mobile"}, {"online", online}, {"last_seen", seen}};
  };
  // Both online: the followed one stays although the other reports later.
  EXPECT_EQ((*pick_phone(Json::array({phone("a", true, 10), phone("b", true, 99)}), "a"))["device_id"], "a");
  EXPECT_EQ((*pick_phone(Json::array({phone("a", true, 10), phone("b", true, 99)}), std::nullopt))["device_id"], "b");
  // The followed one went offline while another is online: move.
  EXPECT_EQ((*pick_phone(Json::array({phone("a", false, 10), phone("b", true, 5)}), "a"))["device_id"], "b");
  // The followed one is gone: the best of the rest; a full tie keeps the order.
  EXPECT_EQ((*pick_phone(Json::array({phone("b", false, 7), phone("c", false, 7)}), "a"))["device_id"], "b");
  // last_seen as numeric text counts; other text counts as 0.
  EXPECT_EQ((*pick_phone(Json::array({phone("b", false, 7), Json{{"device_id", "c"}, {"device_type", "mobile"},
                                                                  {"last_seen", "8"}}}),
                         std::nullopt))["device_id"],
            "c");
}

TEST(Presence, NotificationTimes) {
  EXPECT_EQ(notification_time(1'700'000'000'000.0), 1'700'000'000.0);
  EXPECT_EQ(notification_time(1'700'000'000), 1'700'000'000.0);
  EXPECT_EQ(notification_time("1700000000"), 1'700'000'000.0);
  for (const Json& bad : {Json(0), Json(-3), Json("soon"), Json(), Json(std::nan(""))})
    EXPECT_EQ(notification_time(bad), std::nullopt) << bad.dump();
}

TEST(Presence, NotificationRowsNewestFirstAtMostTwenty) {
  Json items = Json::array();
  for (int i = 0; i < 35; ++i) {
    Json item = {{"app", "Mail"}, {"title", "Message " + std::to_string(i)}, {"text", "body"}};
    if (i % 7 != 3) item["time"] = 1'700'000'000'000.0 + i * 1000.0;  // i = 3, 10, 17, ... have no time
    items.push_back(item);
  }
  auto rows = normalize_notifications(items);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front().title, "Message 34");
  EXPECT_EQ(rows.front().ts, 1'700'000'034.0);
  // 30 of the 35 have a time; the 20 newest of them fill the rows.
  EXPECT_EQ(rows.back().title, "Message 12");
  for (const auto& r : rows) EXPECT_TRUE(r.ts.has_value());
  // With room for all, the five without a time come last in the phone's order.
  rows = normalize_notifications(items, 100);
  ASSERT_EQ(rows.size(), 35u);
  std::vector<std::string> last;
  for (size_t i = 30; i < 35; ++i) last.push_back(rows[i].title);
  EXPECT_EQ(last, (std::vector<std::string>{"Message 3", "Message 10", "Message 17", "Message 24", "Message 31"}));
}

TEST(Presence, NotificationRowsFromWhatThePhoneSends) {
  const Json items = Json::array({
      {{"app", "  Chat\tApp "}, {"title", " Hi\n there "}, {"text", "a  b"}, {"time", 20}},
      {{"package", "com.example.mail"}, {"text", "only a text"}, {"time", 30}},
      {{"title", ""}, {"text", "  "}},
      {{"app", ""}, {"package", nullptr}, {"title", 42}},
      "not a record",
      7,
  });
  EXPECT_EQ(normalize_notifications(items),
            (std::vector<NotificationRow>{{"com.example.mail", "only a text", "", 30.0},
                                          {"Chat App", "Hi there", "a b", 20.0},
                                          {"App", "42", "", std::nullopt}}));
  EXPECT_TRUE(normalize_notifications(Json{{"items", items}}).empty());
  EXPECT_TRUE(normalize_notifications(items, 0).empty());
}
