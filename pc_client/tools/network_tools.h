// Whether the internet is reachable, by a TCP connection to a public DNS
// resolver, and this PC's local address.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace pelbo::tools {

struct NetworkProbe {
  std::string host;  // a numeric address
  unsigned short port = 0;
};

struct NetworkProbes {
  // Tried in order, each with `timeout_sec`; the first that connects wins.
  std::vector<NetworkProbe> resolvers{{"1.1.1.1", 53}, {"8.8.8.8", 53}};
  double timeout_sec = 2.0;
  // A UDP socket "connected" here shows the local address; nothing is sent.
  NetworkProbe local_address{"1.1.1.1", 80};
};

// `success`, `online`, `latency_ms`, `local_ip` and `message`.
Json check_network_status(const NetworkProbes& probes = {});

}  // namespace pelbo::tools
