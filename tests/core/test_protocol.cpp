#include "protocol.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "config.h"
#include "platform/system_info.h"

namespace pelbo::protocol {
namespace {

TEST(Protocol, ConnectQueryIsFormEncodedInItsOrder) {
  HubConnectQuery q{"key with+sign/&=", config::device_id_for("My PC"), "Work Laptop", "My PC", "Windows 10",
                    1700000000};
  EXPECT_EQ(encode_query(q),
            "token=key+with%2Bsign%2F%26%3D&device_id=pc_my_pc&device_type=pc&name=Work+Laptop"
            "&hostname=My+PC&platform=Windows+10&boot_time=1700000000");
  q.boot_time.reset();
  EXPECT_EQ(encode_query(q).find("boot_time"), std::string::npos);
  EXPECT_EQ(form_encode("Żółw ~._-"), "%C5%BB%C3%B3%C5%82w+~._-");
  EXPECT_EQ(path_segment("pc_a b/c"), "pc_a%20b%2Fc");
}

TEST(Protocol, PlatformNameOfEachWindowsRelease) {
  using platform::WindowsVersion;
  struct Case {
    std::optional<WindowsVersion> version;
    const char* name;
  } cases[] = {
      {WindowsVersion{6, 1, 7601}, "Windows 7"},     {WindowsVersion{6, 2, 9200}, "Windows 8"},
      {WindowsVersion{6, 3, 9600}, "Windows 8.1"},   {WindowsVersion{10, 0, 19045}, "Windows 10"},
      {WindowsVersion{10, 0, 21999}, "Windows 10"},  {WindowsVersion{10, 0, 22000}, "Windows 11"},
      {WindowsVersion{10, 0, 26100}, "Windows 11"},  {WindowsVersion{6, 0, 6002}, "Windows 6.0"},
      {std::nullopt, "Windows"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::windows_platform_name(c.version), c.name) << c.name;
  EXPECT_EQ(platform_name(), platform::os_facts().os);
}

TEST(Protocol, OutgoingFrames) {
  EXPECT_EQ(dump_json(heartbeat("pc_x", Json{{"cpu", 1}}, 12.5)),
            R"({"type":"heartbeat","device_id":"pc_x","telemetry":{"cpu":1},"ts":12.5})");
  EXPECT_EQ(dump_json(device_info(Json{{"os", "W"}}, "3.3.0", 2.0)),
            R"({"type":"device_info","specs":{"os":"W","client_version":"3.3.0","heartbeat_sec":2.0}})");
  EXPECT_EQ(dump_json(action_reply("r1", Json{{"success", true}}, "pc_x", 5.25)),
            R"({"req_id":"r1","result":{"success":true},"device_id":"pc_x","timestamp":5.25})");
  // Written straight out, the reply has the same bytes, outside text and all.
  const Json odd{{"success", false}, {"error", "bad \xff \"quote\" \u00e9"}, {"n", 1.5}};
  for (const char* id : {"r1", "with \"quotes\" and \\", "\xc3"})
    EXPECT_EQ(action_reply_text(id, odd, "pc_\u00e9", 1767000000.125), dump_json(action_reply(id, odd, "pc_\u00e9", 1767000000.125)));
  EXPECT_EQ(dump_json(going_offline("sleep")), R"({"type":"going_offline","reason":"sleep"})");
  EXPECT_EQ(dump_json(command_request("pc_x", "hi", false, "pc_app")),
            R"({"type":"send_to_device","target_device_id":"pc_x","payload":{"query":"hi","return_audio":false,"session_id":"pc_app"}})");
  EXPECT_EQ(dump_json(action_request("phone", "ring", nullptr)),
            R"({"type":"send_to_device","target_device_id":"phone","action":"ring","payload":{}})");
  EXPECT_EQ(dump_json(request_failure("TIMEOUT")),
            R"({"success":false,"error":"TIMEOUT","reply":"The hub took too long to answer."})");
}

TEST(Protocol, IncomingFrames) {
  EXPECT_FALSE(read_frame("not json"));
  EXPECT_FALSE(read_frame("[1,2]"));
  EXPECT_FALSE(read_frame("\"text\""));
  ASSERT_TRUE(read_frame(R"({"type":"x"})"));

  struct Case {
    const char* frame;
    bool action;
  } cases[] = {
      {R"({"req_id":"1","action":"telemetry","type":"heartbeat_ack"})", true},
      {R"({"req_id":"1","action":""})", false},
      {R"({"req_id":"","action":"x"})", false},
      {R"({"action":"x"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_action_request(*read_frame(c.frame)), c.action) << c.frame;

  EXPECT_EQ(action_payload(Json{{"payload", nullptr}}), Json::object());
  EXPECT_EQ(action_payload(Json{{"payload", Json::object()}}), Json::object());
  EXPECT_EQ(action_payload(Json{{"payload", {{"a", 1}}}}), (Json{{"a", 1}}));

  EXPECT_EQ(ack_latency_ms(Json{{"client_ts", 100.0}}, 100.1234), 123);
  EXPECT_EQ(ack_latency_ms(Json{{"client_ts", 101.0}}, 100.0), 0);
  EXPECT_FALSE(ack_latency_ms(Json{{"client_ts", "100"}}, 100.0));
  EXPECT_FALSE(ack_latency_ms(Json{{"client_ts", true}}, 100.0));
}

TEST(Protocol, FramesAreSortedAsTheEngineHandlesThem) {
  using Kind = SortedFrame::Kind;
  struct Case {
    const char* frame;
    Kind kind;
  } cases[] = {
      {"not json", Kind::skip},
      {"[1]", Kind::skip},
      {R"({"req_id":7,"action":"telemetry","type":"token_update","payload":{"a":1}})", Kind::action},
      {R"({"req_id":"1","action":"","type":"heartbeat_ack","client_ts":99.5})", Kind::heartbeat_ack},
      {R"({"type":"token_update"})", Kind::token_update},
      {R"({"type":"command_result","request_id":"abc","result":null})", Kind::command_result},
      {R"({"type":"snapshot","devices":[]})", Kind::event},
      {R"({"no_type":true})", Kind::event},
  };
  for (const Case& c : cases) EXPECT_EQ(sort_frame(c.frame, 100.0).kind, c.kind) << c.frame;

  auto action = sort_frame(R"({"req_id":7,"action":" Open_App ","payload":{"a":1}})", 0);
  EXPECT_EQ(action.req_id, "7");
  EXPECT_EQ(action.action, " Open_App ");  // cleaned by the executor, logged as sent
  EXPECT_EQ(action.payload, (Json{{"a", 1}}));
  EXPECT_EQ(sort_frame(R"({"req_id":"1","action":"x","payload":""})", 0).payload, Json::object());
  EXPECT_EQ(sort_frame(R"({"type":"heartbeat_ack","client_ts":99.5})", 100.0).latency_ms, 500);
  EXPECT_EQ(sort_frame(R"({"type":"token_update"})", 0).token, "");
  auto answer = sort_frame(R"({"type":"command_result","request_id":"abc","result":null})", 0);
  EXPECT_EQ(answer.request_id, "abc");
  EXPECT_EQ(answer.result, Json::object());
}

TEST(Protocol, HttpBaseAddresses) {
  struct Case {
    const char* url;
    const char* http_base;
    const char* api_base;
  } cases[] = {
      {"wss://hub.example:8443/ws/devices", "https://hub.example:8443", "https://hub.example:8443"},
      {"ws://127.0.0.1:8000/ws/devices/", "http://127.0.0.1:8000/ws/devices", "http://127.0.0.1:8000"},
      {"ws://h/ws/pc", "http://h", "http://h"},
      {"wss://h/base/ws/events", "https://h/base", "https://h/base"},
      {"wss://h/", "https://h", "https://h/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_base_url(c.url), c.http_base) << c.url;
    EXPECT_EQ(api_base_url(c.url), c.api_base) << c.url;
  }
}

TEST(Protocol, LogAddressesLeaveTheQueryOut) {
  EXPECT_EQ(without_query("ws://h/ws/devices?token=secret"), "ws://h/ws/devices");
}

}  // namespace
}  // namespace pelbo::protocol
