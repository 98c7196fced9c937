// Pairing: this PC asks the hub for a short code, the person approves it on
// a device where they are signed in (or signs in on the hub's pairing page),
// and the PC polls until the hub hands over the device key.
#pragma once

#include <functional>
#include <string>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::pairing {

inline constexpr double POLL_EVERY_SEC = 2.0;
inline constexpr double REQUEST_TIMEOUT_SEC = 15.0;
inline constexpr double DEFAULT_TIMEOUT_SEC = 600.0;

// One POST to `base` + `path`. Gives the hub's JSON for a successful status;
// for an error status its object with `success` false, `error` and
// `_status`; for a failure on the way success false and `error`.
Json _post(const std::string& base, const std::string& path, const Json& body,
           double timeout = REQUEST_TIMEOUT_SEC);

struct PairOptions {
  // Gets the code and the verification link, on the calling thread.
  std::function<void(const std::string& code, const std::string& verify_url)> on_code;
  bool open_browser = true;
  double timeout_sec = DEFAULT_TIMEOUT_SEC;
  std::function<bool()> should_stop;
  // Opens a link in the default browser; false when it did not.
  std::function<bool(const std::string& url)> browser;
  Clock* clock = nullptr;      // default: the system's
  Sleeper* sleeper = nullptr;  // default: real waits
};

// Blocks until the pairing ends: success true with `device_key`, `email` and
// `code`, or success false with `error`.
Json pair_device(const std::string& hub_base, const std::string& device_id, const std::string& device_type,
                 const std::string& name, const PairOptions& options = {});

}  // namespace pelbo::pairing
