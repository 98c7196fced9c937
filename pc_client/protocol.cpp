#include "protocol.h"

#include <cmath>

#include "base/text.h"
#include "platform/system_info.h"

namespace pelbo::protocol {

bool is_auth_refusal(int http_status) { return http_status == 401 || http_status == 403; }

std::string path_segment(std::string_view value) { return percent_encode(value); }

std::string encode_query(const HubConnectQuery& q) {
  std::string out = "token=" + form_encode(q.token);
  out += "&device_id=" + form_encode(q.device_id);
  out += "&device_type=pc";
  out += "&name=" + form_encode(q.name);
  out += "&hostname=" + form_encode(q.hostname);
  out += "&platform=" + form_encode(q.platform);
  if (q.boot_time) out += "&boot_time=" + std::to_string(*q.boot_time);
  return out;
}

std::string connect_url(const std::string& server_url, const HubConnectQuery& q) {
  return server_url + "?" + encode_query(q);
}

std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string platform_name() { return platform::os_facts().os; }

std::optional<long long> boot_time() {
  auto boot = platform::boot_time();
  if (!boot) return std::nullopt;
  return std::llround(*boot);
}

std::string http_base_url(const std::string& server_url) {
  std::string url = server_url;
  if (url.rfind("wss://", 0) == 0) url = "https://" + url.substr(6);
  else if (url.rfind("ws://", 0) == 0) url = "http://" + url.substr(5);
  for (std::string_view suffix : {"/ws/devices", "/ws/pc", "/ws/events"}) {
    if (url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0)
      url.erase(url.size() - suffix.size());
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string api_base_url(const std::string& server_url) {
  std::string url = replace_all(replace_all(server_url, "wss://", "https://"), "ws://", "http://");
  size_t cut = url.find("/ws/");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

Json heartbeat(const std::string& device_id, const Json& telemetry, double ts) {
  return Json{{"type", "heartbeat"}, {"device_id", device_id}, {"telemetry", telemetry}, {"ts", ts}};
}

Json device_info(const Json& static_specs, const std::string& client_version, double heartbeat_sec) {
  Json specs = static_specs.is_object() ? static_specs : Json::object();
  specs["client_version"] = client_version;
  specs["heartbeat_sec"] = heartbeat_sec;
  return Json{{"type", "device_info"}, {"specs", specs}};
}

Json going_offline(const std::string& reason) { return Json{{"type", "going_offline"}, {"reason", reason}}; }

Json command_request(const std::string& own_device_id, const std::string& query, bool return_audio,
                     const std::string& session_id) {
  return Json{{"type", "send_to_device"},
              {"target_device_id", own_device_id},
              {"payload", {{"query", query}, {"return_audio", return_audio}, {"session_id", session_id}}}};
}

Json action_request(const std::string& target_device_id, const std::string& action, const Json& payload) {
  return Json{{"type", "send_to_device"},
              {"target_device_id", target_device_id},
              {"action", action},
              {"payload", payload.is_object() ? payload : Json::object()}};
}

Json request_failure(const std::string& code) {
  std::string reply;
  if (code == "OFFLINE") reply = "Not connected to the Pelbo hub.";
  else if (code == "SEND_FAILED") reply = "Could not reach the hub.";
  else if (code == "TIMEOUT") reply = "The hub took too long to answer.";
  else reply = "Disconnected from hub.";
  return Json{{"success", false}, {"error", code}, {"reply", reply}};
}

Json disconnected(const std::string& reply) {
  return Json{{"success", false}, {"error", "DISCONNECTED"}, {"reply", reply}};
}

}  // namespace pelbo::protocol
