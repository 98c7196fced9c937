// What the window's status display shows (the header's badge, the sidebar's
// hub card and sign-in button, the tray's state) from the engine status and
// the engine's fields; no toolkit here, the header and sidebar put the texts
// on their widgets.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace pelbo {

// What the display is made from.
struct StatusFacts {
  std::string state;   // the engine status: "connecting", "online", "offline", "unauthorized"
  std::string detail;  // its detail text
  double seconds_since_status = 0;  // since the status last changed
  bool running = true;              // the engine's running flag
  bool closing = false;             // the window is quitting
  std::optional<long long> latency_ms;
  std::optional<double> connected_for;  // seconds since the last connection, when there was one
  long long actions_handled = 0;
  Json server_info = Json::object();  // the last snapshot's server object
  std::string last_error;             // the app log's last "[-]" line
  std::string hub_url;                // the engine's hub WebSocket address
};

struct StatusView {
  // "stopped", "online", "connecting", "unauthorized" or "offline" (any
  // other engine state shows as offline).
  std::string state;
  std::string badge;             // "●  Online · 42 ms"
  std::string colour;            // the badge's text and the side status
  std::string badge_background;  // the colour tinted over SURFACE
  std::string side_status;
  std::string side_detail;  // may hold a second line
  std::string actions;      // "1 action handled"
  bool sign_in_again = false;  // the lower sidebar button signs in again, else signs out
  std::optional<long long> tray_latency_ms;  // only online
};

StatusView status_view(const StatusFacts& facts);

// The seconds of a "... in 7s" detail less the whole seconds since it came,
// never below 0; none when the detail holds no such count.
std::optional<long long> retry_seconds(const std::string& detail, double seconds_since_status);

// The header's device line: the device name, " · ", the specs' `os` (else
// the platform name) and, when the last dot-separated piece of `os_version`
// is not empty, " · build " and that piece.
std::string device_line(const std::string& device_name, const Json& specs, const std::string& platform);

// The hub's short name: a lock for a "wss" address, "hub · " and the
// address's network location (the whole address without one), at most 32
// characters.
std::string short_hub(const std::string& url);
// The address's network location: between "://" and the path; empty when
// the address has no "://".
std::string network_location(const std::string& url);
// The host of an address's network location (no user part, no port); empty
// when there is none.
std::string url_host(const std::string& url);

}  // namespace pelbo
