#include "app_window/status_display.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app_window/toolkit.h"

namespace pelbo {
namespace {

const std::string DOT = "\xE2\x97\x8F  ";        // "●" and two blanks
const std::string SEP = " \xC2\xB7 ";            // " · "
const std::string ELLIPSIS = "\xE2\x80\xA6";     // "…"

}  // namespace

std::string network_location(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto start = scheme + 3;
  const auto end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::optional<long long> retry_seconds(const std::string& detail, double seconds_since_status) {
  for (std::size_t at = detail.find("in "); at != std::string::npos; at = detail.find("in ", at + 1)) {
    std::size_t i = at + 3, digits = 0;
    while (i + digits < detail.size() && std::isdigit(static_cast<unsigned char>(detail[i + digits]))) ++digits;
    if (digits == 0 || digits > 9 || i + digits >= detail.size() || detail[i + digits] != 's') continue;
    const long long n = std::stoll(detail.substr(i, digits));
    const auto passed = static_cast<long long>(std::floor(std::max(0.0, seconds_since_status)));
    return std::max(0LL, n - passed);
  }
  return std::nullopt;
}

std::string device_line(const std::string& device_name, const Json& specs, const std::string& platform) {
  auto text = [&](const char* key) {
    auto it = specs.find(key);
    return it != specs.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string os = text("os");
  std::string line = device_name + SEP + (os.empty() ? platform : os);
  const std::string version = text("os_version");
  const std::string build = version.substr(version.rfind('.') == std::string::npos ? 0 : version.rfind('.') + 1);
  if (!build.empty()) line += SEP + "build " + build;
  return line;
}

std::string short_hub(const std::string& url) {
  const bool secure = url.rfind("wss://", 0) == 0;
  const std::string where = network_location(url);
  const std::string name = "hub" + SEP + (where.empty() ? url : where);
  return (secure ? "\xF0\x9F\x94\x92 " : "") + ellipsize(name, 32);
}

std::string url_host(const std::string& url) {
  std::string where = network_location(url);
  if (auto at = where.rfind('@'); at != std::string::npos) where = where.substr(at + 1);
  if (!where.empty() && where[0] == '[') {
    const auto close = where.find(']');
    return close == std::string::npos ? where.substr(1) : where.substr(1, close - 1);
  }
  return where.substr(0, where.find(':'));
}

StatusView status_view(const StatusFacts& f) {
  StatusView v;
  v.state = f.state;
  if (v.state != "online" && !f.running && !f.closing) v.state = "stopped";
  if (v.state != "stopped" && v.state != "online" && v.state != "connecting" && v.state != "unauthorized")
    v.state = "offline";

  if (v.state == "stopped") {
    v.colour = RED;
    v.badge = DOT + "Stopped";
    v.side_status = "Stopped";
    v.side_detail = "Another Pelbo client took over.\nUse Reconnect in the tray menu.";
  } else if (v.state == "online") {
    v.colour = GREEN;
    v.badge = DOT + "Online" + (f.latency_ms ? SEP + std::to_string(*f.latency_ms) + " ms" : std::string());
    v.side_status = "Online";
    std::string parts;
    auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : SEP) + part; };
    if (f.latency_ms) add(std::to_string(*f.latency_ms) + " ms");
    if (auto version = f.server_info.find("version"); version != f.server_info.end()) {
      const std::string v = version->is_string() ? version->get<std::string>()
                            : version->is_number() ? version->dump()
                                                   : std::string();
      if (!v.empty()) add("hub v" + v);
    }
    if (auto llm = f.server_info.find("llm"); llm != f.server_info.end() && llm->is_object() && !llm->empty())
      add(llm->value("ready", Json(false)) == Json(true) ? "LLM ready" : "LLM offline");
    if (f.connected_for) parts += (parts.empty() ? "" : "\n") + std::string("Connected ") + fmt_duration(*f.connected_for);
    v.side_detail = parts;
    v.tray_latency_ms = f.latency_ms;
  } else if (v.state == "connecting") {
    v.colour = AMBER;
    v.badge = DOT + "Connecting" + ELLIPSIS;
    v.side_status = "Connecting" + ELLIPSIS;
    v.side_detail = short_hub(f.hub_url);
  } else if (v.state == "unauthorized") {
    v.colour = AMBER;
    v.badge = DOT + "Sign-in needed";
    v.side_status = "Sign-in needed";
    v.side_detail = "The hub is reachable but no longer accepts this PC's saved sign-in. Pair this PC again.";
    v.sign_in_again = true;
  } else {
    v.colour = RED;
    const auto left = retry_seconds(f.detail, f.seconds_since_status);
    v.badge = DOT + "Offline" + SEP + (left ? "retry in " + std::to_string(*left) + "s" : std::string("reconnecting"));
    v.side_status = "Offline";
    v.side_detail = f.last_error.find("rejected") != std::string::npos
                        ? "Token rejected \xE2\x80\x94 check PELBO_REMOTE_TOKEN."
                        : "Hub unreachable \xE2\x80\x94 retrying automatically.";
  }
  v.badge_background = tint(v.colour, 0.14, SURFACE);
  v.actions = std::to_string(f.actions_handled) + (f.actions_handled == 1 ? " action" : " actions") + " handled";
  return v;
}

}  // namespace pelbo
