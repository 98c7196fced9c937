#include "tools/network_tools.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <optional>

#include "base/numfmt.h"

namespace pelbo::tools {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// Milliseconds that a TCP connection took, or none when it failed or timed out.
std::optional<double> connect_time_ms(const NetworkProbe& probe, double timeout_sec) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(probe.host, ec);
  if (ec) return std::nullopt;
  asio::io_context io;
  tcp::socket socket(io);
  asio::steady_timer timer(io);
  bool connected = false;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point finished;
  socket.async_connect(tcp::endpoint(address, probe.port), [&](const boost::system::error_code& error) {
    finished = std::chrono::steady_clock::now();
    connected = !error;
    timer.cancel();
  });
  timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout_sec)));
  timer.async_wait([&](const boost::system::error_code& error) {
    if (!error) socket.close();
  });
  io.run();
  if (!connected) return std::nullopt;
  socket.close(ec);
  return std::chrono::duration<double, std::milli>(finished - start).count();
}

std::string local_ip(const NetworkProbe& probe) {
  try {
    asio::io_context io;
    udp::socket socket(io);
    socket.connect(udp::endpoint(asio::ip::make_address(probe.host), probe.port));
    return socket.local_endpoint().address().to_string();
  } catch (const std::exception&) {
    return "127.0.0.1";
  }
}

}  // namespace

Json check_network_status(const NetworkProbes& probes) {
  std::optional<double> latency;
  for (const auto& resolver : probes.resolvers) {
    if ((latency = connect_time_ms(resolver, probes.timeout_sec))) break;
  }
  const std::string address = local_ip(probes.local_address);
  Json result{{"success", true}, {"online", latency.has_value()}};
  if (latency) {
    result["latency_ms"] = round_half_even(*latency, 1);
    result["local_ip"] = address;
    result["message"] = "Internet connection is active with " + fixed(*latency, 1) + "ms latency. Local IP is " +
                        address + ".";
  } else {
    result["latency_ms"] = nullptr;
    result["local_ip"] = address;
    result["message"] = "No internet connection detected. Running in offline mode.";
  }
  return result;
}

}  // namespace pelbo::tools
