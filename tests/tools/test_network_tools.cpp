#include "tools/network_tools.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/regex.h"

using namespace pelbo;
using namespace pelbo::tools;

namespace {

// A loopback TCP socket on a free port; listening, or closed again so that
// connections to its port are refused.
struct LoopbackPort {
  explicit LoopbackPort(bool listening) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (listening) {
      EXPECT_EQ(::listen(fd, 4), 0);
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  ~LoopbackPort() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  unsigned short port = 0;
};

TEST(NetworkTools, OnlineThroughALoopbackProbe) {
  LoopbackPort closed(false), open(true);
  NetworkProbes probes;
  probes.resolvers = {{"127.0.0.1", closed.port}, {"127.0.0.1", open.port}};
  probes.local_address = {"127.0.0.1", 9};
  Json r = check_network_status(probes);
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["online"], true);
  ASSERT_TRUE(r["latency_ms"].is_number());
  EXPECT_GE(r["latency_ms"].get<double>(), 0.0);
  EXPECT_EQ(r["local_ip"], "127.0.0.1");
  EXPECT_TRUE(Regex("^Internet connection is active with \\d+\\.\\dms latency\\. Local IP is 127\\.0\\.0\\.1\\.$")
                  .contains(r["message"].get<std::string>()))
      << r["message"];
}

TEST(NetworkTools, OfflineWhenNoProbeAnswers) {
  LoopbackPort first(false), second(false);
  NetworkProbes probes;
  probes.resolvers = {{"127.0.0.1", first.port}, {"127.0.0.1", second.port}};
  probes.local_address = {"127.0.0.1", 9};
  Json r = check_network_status(probes);
  EXPECT_EQ(r, (Json{{"success", true}, {"online", false}, {"latency_ms", nullptr}, {"local_ip", "127.0.0.1"},
                     {"message", "No internet connection detected. Running in offline mode."}}));
}

}  // namespace
