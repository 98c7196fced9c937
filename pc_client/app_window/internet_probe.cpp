#include "app_window/internet_probe.h"

#include <chrono>

#include "net_asio.h"

namespace pelbo {

const std::vector<ProbeEndpoint>& INTERNET_PROBES() {
  static const std::vector<ProbeEndpoint> probes = {{"1.1.1.1", 443}, {"8.8.8.8", 53}};
  return probes;
}

namespace {

bool connects(const ProbeEndpoint& endpoint, double timeout_sec) {
  namespace asio = net::asio;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(endpoint.address, ec);
  if (ec || endpoint.port <= 0 || endpoint.port > 65535) return false;
  asio::io_context io;
  net::tcp::socket socket(io);
  bool opened = false;
  socket.async_connect(net::tcp::endpoint(address, static_cast<unsigned short>(endpoint.port)),
                       [&](const boost::system::error_code& e) { opened = !e; });
  io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout_sec)));
  socket.close(ec);
  return opened;
}

}  // namespace

bool internet_reachable(const std::vector<ProbeEndpoint>& endpoints, double timeout_sec) {
  for (const auto& endpoint : endpoints) {
    try {
      if (connects(endpoint, timeout_sec)) return true;
    } catch (...) {
      // A probe that cannot even start counts as no connection.
    }
  }
  return false;
}

}  // namespace pelbo
