// The window's JSON calls to the hub's REST API, with this PC's device key,
// and the web links that carry the key to the hub's pages.
//
// `hub_json` blocks: pages run it in the window's worker pool.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "base/json.h"
#include "hub_https.h"

namespace pelbo {

// A failed hub call, with a sentence that can be shown as it stands.
class HubError : public std::runtime_error {
 public:
  explicit HubError(const std::string& message, std::optional<int> status = std::nullopt, bool offline = false)
      : std::runtime_error(message), status(status), offline(offline) {}
  // The HTTP status when the hub answered with an error.
  std::optional<int> status;
  // No answer came at all, or the hub's gateway answered 502, 503 or 504.
  bool offline = false;
};

inline constexpr double HUB_JSON_TIMEOUT_SEC = 20.0;

// One JSON request to the hub at `path` (below /api/v1/) with the device key
// as bearer. Gives the answer when it is a JSON object, else an empty object;
// throws HubError for an error status or when the hub can't be reached.
// Redirects are not followed: a 3xx answer is an error too.
// `options` lets tests choose the hub address and the lookups.
Json hub_json(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
              double timeout = HUB_JSON_TIMEOUT_SEC, const hub_https::ConnectOptions& options = {});

// The hub's web page at `path` with the device key in the link's fragment
// ("#token=" and the key, every byte but letters, digits and "_.-~"
// percent-encoded), for the hub address of `server_url`.
std::string web_url_for(const std::string& server_url, const std::string& path, const std::string& key);
// The same for the current settings.
std::string _web_url(const std::string& path);

}  // namespace pelbo
