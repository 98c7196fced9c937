// The hub WebSocket protocol: the connect address, every frame the PC sends,
// and readers for the frames it receives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace pelbo::protocol {

// Largest frame accepted from the hub; a larger one ends the connection.
inline constexpr std::size_t MAX_FRAME_BYTES = 8 * 1024 * 1024;
// The hub's close code when another client for this PC took over.
inline constexpr int CLOSE_REPLACED = 4000;

// True for the handshake answers that mean the device key was refused.
bool is_auth_refusal(int http_status);

// Percent-encoding of one path segment ("/" included).
std::string path_segment(std::string_view value);

// The values of the connect query, in the order the hub reads them.
struct HubConnectQuery {
  std::string token;
  std::string device_id;
  std::string name;
  std::string hostname;
  std::string platform;
  std::optional<long long> boot_time;  // left out when unknown
};
std::string encode_query(const HubConnectQuery& q);
// The hub address with "?" and the query appended.
std::string connect_url(const std::string& server_url, const HubConnectQuery& q);
// An address as it may appear in a log line: without its query.
std::string without_query(std::string_view url);

// The running system's platform name (Windows: "Windows 11", "Windows 10",
// ...; the Linux stand-in names its kernel) and boot time (whole Unix seconds).
std::string platform_name();
std::optional<long long> boot_time();

// The hub's HTTP base address, for the REST calls: the scheme turned to
// http(s), one of the socket paths cut off the end, trailing "/" removed.
std::string http_base_url(const std::string& server_url);
// The base address for browser links: the scheme turned, cut before "/ws/".
std::string api_base_url(const std::string& server_url);

// Frames from the PC.
Json heartbeat(const std::string& device_id, const Json& telemetry, double ts);
Json device_info(const Json& static_specs, const std::string& client_version, double heartbeat_sec);
Json action_reply(const std::string& req_id, Json result, const std::string& device_id, double timestamp);
// The same reply as the text that goes on the wire, written without building
// the reply first: the same bytes as dump_json(action_reply(...)).
std::string action_reply_text(const std::string& req_id, const Json& result, const std::string& device_id,
                              double timestamp);
Json going_offline(const std::string& reason);
// A natural-language command for the assistant, addressed to this PC.
Json command_request(const std::string& own_device_id, const std::string& query, bool return_audio,
                     const std::string& session_id);
// An action for another device of the account.
Json action_request(const std::string& target_device_id, const std::string& action, const Json& payload);

// The CommandResult-shaped records of a request that could not be answered.
Json request_failure(const std::string& code);  // OFFLINE, SEND_FAILED, TIMEOUT, DISCONNECTED
Json disconnected(const std::string& reply);

// Frames from the hub.
// The frame as a JSON object; none for anything else (the frame is skipped).
std::optional<Json> read_frame(std::string_view data);
// An ActionRequest: a non-empty `req_id` and a non-empty `action`.
bool is_action_request(const Json& frame);
// The `payload` of an action request, an empty object when absent, null or empty.
Json action_payload(const Json& frame);
// The round-trip time of a heartbeat_ack in whole milliseconds, at least 0;
// none when `client_ts` is not a number.
std::optional<long long> ack_latency_ms(const Json& frame, double now);
// The `type` of a frame, "" when absent.
std::string frame_type(const Json& frame);

// What the engine does with one frame from the hub, decided without a socket.
struct SortedFrame {
  enum class Kind { skip, action, heartbeat_ack, token_update, command_result, event };
  Kind kind = Kind::skip;
  Json frame;                           // the frame object; null for skip and action
  std::string req_id, action;           // action: as the hub sent them, as text
  Json payload;                         // action: the arguments, {} when none
  std::optional<long long> latency_ms;  // heartbeat_ack: none when client_ts is no number
  std::string token;                    // token_update: the key as text, "" when absent
  std::string request_id;               // command_result
  Json result;                          // command_result: {} when absent or null
};
// Sorts one frame: not a JSON object is skipped; a non-empty `req_id` and
// `action` make an action task whatever the type; then the three answers by
// type; everything else is a live event. `now` is the wall clock.
SortedFrame sort_frame(std::string_view data, double now);

}  // namespace pelbo::protocol
