// The readers of the frames from the hub and their sorting: what the engine
// does with each frame, decided without a socket; and the answer to an
// action task.
#include <cmath>

#include "protocol.h"

namespace pelbo::protocol {

Json action_reply(const std::string& req_id, Json result, const std::string& device_id, double timestamp) {
  return Json{{"req_id", req_id}, {"result", std::move(result)}, {"device_id", device_id}, {"timestamp", timestamp}};
}

std::string action_reply_text(const std::string& req_id, const Json& result, const std::string& device_id,
                              double timestamp) {
  std::string out = "{\"req_id\":";
  out += dump_json(Json(req_id));
  out += ",\"result\":";
  out += dump_json(result);
  out += ",\"device_id\":";
  out += dump_json(Json(device_id));
  out += ",\"timestamp\":";
  out += dump_json(Json(timestamp));
  out += '}';
  return out;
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

SortedFrame sort_frame(std::string_view data, double now) {
  SortedFrame out;
  auto parsed = read_frame(data);
  if (!parsed) return out;
  out.frame = std::move(*parsed);
  const Json& frame = out.frame;
  if (is_action_request(frame)) {
    out.kind = SortedFrame::Kind::action;
    out.req_id = text(member(frame, "req_id"));
    out.action = text(member(frame, "action"));
    // The payload moves out of the frame: the frame itself is not kept.
    auto p = out.frame.find("payload");
    out.payload = p != out.frame.end() && non_empty(*p) ? std::move(*p) : Json::object();
    out.frame = nullptr;
    return out;
  }
  const std::string type = frame_type(frame);
  if (type == "heartbeat_ack") {
    out.kind = SortedFrame::Kind::heartbeat_ack;
    out.latency_ms = ack_latency_ms(frame, now);
  } else if (type == "token_update") {
    out.kind = SortedFrame::Kind::token_update;
    out.token = text(member(frame, "token"));
  } else if (type == "command_result") {
    out.kind = SortedFrame::Kind::command_result;
    out.request_id = text(member(frame, "request_id"));
    const Json& result = member(frame, "result");
    out.result = result.is_null() ? Json::object() : result;
  } else {
    out.kind = SortedFrame::Kind::event;
  }
  return out;
}

}  // namespace pelbo::protocol
