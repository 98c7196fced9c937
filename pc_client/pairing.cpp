#include "pairing.h"

#include <algorithm>

#include "login.h"

namespace pelbo::pairing {

Json _post(const std::string& base, const std::string& path, const Json& body, double timeout) {
  login::RawAnswer raw = login::send_json(base, path, body, "", "POST", timeout);
  if (!raw.reached) return Json{{"success", false}, {"error", "Couldn't reach the hub (" + raw.error + ")."}};
  auto parsed = parse_json(raw.body);
  if (raw.status < 400) {
    if (!parsed) return Json{{"success", false}, {"error", "Couldn't reach the hub (the answer was not JSON)."}};
    return *parsed;
  }
  Json data = parsed && parsed->is_object() ? *parsed : Json::object();
  if (!data.contains("success")) data["success"] = false;
  if (!data.contains("error")) {
    const Json& detail = member(data, "detail");
    data["error"] = !detail.is_null() ? detail : Json("The hub answered HTTP " + std::to_string(raw.status) + ".");
  }
  data["_status"] = raw.status;
  return data;
}

Json pair_device(const std::string& hub_base, const std::string& device_id, const std::string& device_type,
                 const std::string& name, const PairOptions& options) {
  Clock& clock = options.clock ? *options.clock : system_clock();
  Sleeper& sleeper = options.sleeper ? *options.sleeper : real_sleeper();
  auto stopped = [&] { return options.should_stop && options.should_stop(); };

  std::string base = hub_base;
  while (!base.empty() && base.back() == '/') base.pop_back();

  Json start = _post(base, "/api/v1/pair/start", Json{{"device_id", device_id}, {"device_type", device_type}, {"name", name}});
  if (member(start, "success") != Json(true)) {
    std::string error = text(member(start, "error"));
    return Json{{"success", false}, {"error", error.empty() ? "The hub refused to start pairing." : error}};
  }
  const std::string code = text(member(start, "code"));
  const std::string verify_url = text(member(start, "verify_url"));
  const Json poll_secret = member(start, "poll_secret");
  if (options.on_code) options.on_code(code, verify_url);
  if (options.open_browser && options.browser) {
    try {
      options.browser(verify_url);
    } catch (...) {
      // A browser that does not open leaves the code to be approved elsewhere.
    }
  }

  double expires = num(member(start, "expires_in")).value_or(0);
  if (expires <= 0) expires = DEFAULT_TIMEOUT_SEC;
  const double deadline = clock.monotonic() + std::min(options.timeout_sec, expires);
  while (clock.monotonic() < deadline && !stopped()) {
    sleeper.sleep_for(POLL_EVERY_SEC);
    Json res = _post(base, "/api/v1/pair/poll", Json{{"code", code}, {"poll_secret", poll_secret}});
    if (member(res, "status") == Json("approved"))
      return Json{{"success", true}, {"device_key", member(res, "device_key")}, {"email", member(res, "email")}, {"code", code}};
    const Json& status = member(res, "_status");
    if (member(res, "success") == Json(false) && (status == Json(404) || status == Json(410))) {
      std::string error = text(member(res, "error"));
      return Json{{"success", false}, {"error", error.empty() ? "The pairing code expired." : error}};
    }
  }
  return Json{{"success", false}, {"error", "Pairing timed out. Start it again from the tray menu."}};
}

}  // namespace pelbo::pairing
