// Whether this PC's internet works, told apart from the hub being down: a
// TCP connection to a well-known public address.
#pragma once

#include <string>
#include <vector>

namespace pelbo {

struct ProbeEndpoint {
  std::string address;  // a numeric IPv4 or IPv6 address
  int port = 0;
};

// Two public DNS resolvers: one at port 443, then another at port 53.
const std::vector<ProbeEndpoint>& INTERNET_PROBES();
inline constexpr double INTERNET_PROBE_TIMEOUT_SEC = 3.0;

// Tries the endpoints in order, each for at most `timeout_sec`; true at the
// first connection that opens (it is closed at once). Blocking; never throws.
bool internet_reachable(const std::vector<ProbeEndpoint>& endpoints, double timeout_sec = INTERNET_PROBE_TIMEOUT_SEC);

}  // namespace pelbo
