// Blocking HTTP exchanges with the hub outside the engine's own socket: the
// hub's HTTP address from the configured WebSocket address, a connection
// that survives a slow name lookup by dialling the saved address (while TLS
// still checks the hub's own name), and the authorization header.
//
// Every call is blocking and belongs on a worker thread, never the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub_address.h"

namespace pelbo::hub_https {

inline constexpr double SAVED_ADDRESS_CAP_SEC = 5.0;

struct HubAddress {
  std::string scheme;  // "https" or "http"
  std::string host;
  int port = 0;
  std::string base_path;  // put in front of every request path
};

// The hub's HTTP address from a WebSocket address such as
// "wss://hub.example/ws/devices".
HubAddress hub_from(const std::string& server_url);
// The same from the current settings.
HubAddress hub();

using Headers = std::vector<std::pair<std::string, std::string>>;

// "Authorization: Bearer <device key>", with the key read at each call.
Headers headers();

// The saved address for `host` from hub_address.json, read afresh each call.
std::optional<std::string> cached_ip(const std::string& host, const std::filesystem::path& file);
std::optional<std::string> cached_ip(const std::string& host);

// True when the lookup (the system's by default) answers without error
// within `timeout` seconds. A late answer finishes on its own thread and is
// dropped.
bool resolve_fast(const std::string& host, int port, double timeout = DNS_FAST_TIMEOUT_SEC, Resolver resolver = {});

struct Request {
  std::string method = "GET";
  std::string path;  // base path included
  Headers headers;
  // The body: either whole, or streamed from `read` (which fills up to `max`
  // bytes and gives how many, 0 at the end, or throws to abort) with its
  // exact `content_length`.
  std::string body;
  std::function<size_t(char* buffer, size_t max)> read;
  std::optional<uint64_t> content_length;
  // Asked while the exchange runs; true ends it with the error "stopped".
  std::function<bool()> cancelled;
};

struct Response {
  bool reached = false;  // false: the exchange failed on the way (see error)
  long status = 0;
  Headers headers;
  std::string body;  // the whole body, unless a chunk sink took it
  std::string error;  // the network failure as the system words it
};

// Optional body sink: gets each piece as it arrives, with the response's
// status; false aborts the exchange with `abort_reason` as the error.
struct BodySink {
  std::function<bool(long status, const char* data, size_t size)> write;
  std::string abort_reason;
};

// One connection for one exchange. `timeout` is a silence time-out: it
// governs connecting and every later wait for data, not the whole exchange.
class Connection {
 public:
  Connection(HubAddress hub, std::optional<std::string> dial_address, double timeout);
  const HubAddress& hub() const { return hub_; }
  const std::optional<std::string>& dial_address() const { return dial_; }
  Response exchange(const Request& request, BodySink* sink = nullptr) const;

 private:
  HubAddress hub_;
  std::optional<std::string> dial_;
  double timeout_;
};

// How `connect` finds its way; tests replace the pieces.
struct ConnectOptions {
  std::optional<HubAddress> hub;  // default: hub() from the settings
  std::function<bool(const std::string& host, int port)> lookup_fast;  // default: resolve_fast
  std::function<std::optional<std::string>(const std::string& host)> saved_address;  // default: cached_ip
  double saved_address_cap = SAVED_ADDRESS_CAP_SEC;
};

// A connection to the hub: plain HTTP as configured; for HTTPS, by name when
// the name resolves quickly, else through the saved address when it connects
// within 5 s, else by name with the full time-out.
Connection connect(double timeout = 60, const ConnectOptions& options = {});

// Trust the certificates of this PEM file instead of the system's store
// (a hub with a private CA, and the tests' own CA). Empty restores the store.
void set_ca_file(const std::filesystem::path& pem);

}  // namespace pelbo::hub_https
