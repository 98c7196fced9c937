// The bridge's WebSocket server: the listening socket, the handshake's
// Origin rule, the wait for the hello, keep-alive pings and each
// connection's ordered writes. The bridge's own logic sits in MeetingBridge.
#pragma once

#include <memory>
#include <string>

#include "meeting_bridge/meeting_bridge.h"

namespace pelbo::meeting_bridge {

struct ServerSettings {
  std::string host;
  int port = 0;
  BridgeTimes times;
};

// True for an Origin of the form chrome-extension://<32 letters a to p>.
bool extension_origin(const std::string& origin);

class BridgeServer {
 public:
  BridgeServer(MeetingBridge& bridge, ServerSettings settings);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Opens the listening socket; "" or the failure as "<kind>: <message>".
  std::string listen();
  int bound_port() const;
  // Serves connections on a thread of that name until the server goes away.
  void run(const std::string& thread_name);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace pelbo::meeting_bridge
