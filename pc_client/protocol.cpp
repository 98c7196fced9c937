#include "protocol.h"

#include <cmath>

#include "base/text.h"
#include "platform/system_info.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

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

std::string platform_name_for(std::optional<long> build, const std::string& release) {
  if (build && *build >= 22000) return "Windows 11";
  return "Windows " + release;
}

#ifdef _WIN32
std::string platform_name() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  if (!fn || fn(&info) != 0) return platform_name_for(std::nullopt, "");
  std::string release = std::to_string(info.dwMajorVersion);
  if (info.dwMajorVersion == 6 && info.dwMinorVersion == 3) release = "8.1";
  return platform_name_for(static_cast<long>(info.dwBuildNumber), release);
}
#else
std::string platform_name() {
  // No Windows build number here: the release name of the running kernel.
  utsname u{};
  return platform_name_for(std::nullopt, uname(&u) == 0 ? u.release : "");
}
#endif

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

Json action_reply(const std::string& req_id, const Json& result, const std::string& device_id, double timestamp) {
  return Json{{"req_id", req_id}, {"result", result}, {"device_id", device_id}, {"timestamp", timestamp}};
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

std::optional<Json> read_frame(std::string_view data) {
  auto j = parse_json(data);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

namespace {
bool non_empty(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return !v.empty();
}
}  // namespace

bool is_action_request(const Json& frame) {
  return non_empty(member(frame, "req_id")) && non_empty(member(frame, "action"));
}

Json action_payload(const Json& frame) {
  const Json& p = member(frame, "payload");
  if (!non_empty(p)) return Json::object();
  return p;
}

std::optional<long long> ack_latency_ms(const Json& frame, double now) {
  const Json& ts = member(frame, "client_ts");
  if (!ts.is_number()) return std::nullopt;
  double ms = std::nearbyint((now - ts.get<double>()) * 1000.0);
  return ms < 0 ? 0 : static_cast<long long>(ms);
}

std::string frame_type(const Json& frame) {
  const Json& t = member(frame, "type");
  return t.is_string() ? t.get<std::string>() : "";
}

}  // namespace pelbo::protocol
