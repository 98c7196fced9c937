// A stand-in for the service's hub on one loopback port: the device socket
// /ws/devices, the events socket /ws/events and the REST paths, plain or
// over TLS with a test CA. Sessions are kept by path. It
// records every frame and request and can refuse the handshake, stall, send
// any frame and close with any code.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"

namespace pelbo::testing {

struct HubOptions {
  bool tls = false;
  std::string cert_host = "hub.pelbo.test";  // the name the TLS certificate is for
  bool auto_ack = true;                       // answer each heartbeat with heartbeat_ack
  int port = 0;                               // 0: any free port
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct RestAnswer {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;
  bool chunked = false;  // sent in chunks, with no Content-Length
};

class TestHub {
 public:
  explicit TestHub(HubOptions options = {});
  ~TestHub();
  TestHub(const TestHub&) = delete;
  TestHub& operator=(const TestHub&) = delete;

  int port() const;
  // ws://127.0.0.1:port/ws/devices, or wss://<cert host>:port/ws/devices.
  std::string ws_url() const;
  std::string http_url() const;
  // The CA that signed the hub's certificate (TLS only).
  std::string ca_pem() const;

  // How the next handshakes go: 0 accepts, any other value answers that HTTP status.
  void set_refusal(int status);
  // While set, new connections are taken in but never answered.
  void set_stall(bool stall);
  // While set, sessions opened afterwards are never read: the PC's pings go
  // unanswered and its frames unrecorded (the hub still sends).
  void set_deaf(bool deaf);
  void set_auto_ack(bool on);
  void set_rest_handler(std::function<RestAnswer(const RecordedRequest&)> handler);
  // Called on the hub's thread with each frame the PC sends, and with each
  // session's start (true) and end (false).
  void on_frame(std::function<void(const Json&)> observer);
  void on_session(std::function<void(bool up, const std::string& target)> observer);
  // Like on_frame, with the path of the session that sent the frame.
  void on_frame_at(std::function<void(const std::string& path, const Json&)> observer);

  // What the hub saw.
  std::vector<std::string> handshake_targets() const;
  std::vector<Json> frames() const;  // every frame from the PC, in order
  std::vector<Json> frames_of(const std::string& type) const;  // "reply" for ActionReplies
  std::vector<Json> frames_at(const std::string& path) const;  // from sessions on that path
  std::vector<RecordedRequest> requests() const;
  int sessions() const;   // sessions accepted so far
  int stalled() const;    // connections held unanswered (set_stall)
  bool session_open() const;
  // Waits (real time, generously) until `pred` holds; checked whenever the hub records something.
  bool wait_until(const std::function<bool()>& pred, double seconds = 10.0) const;

  // To the newest open session, or the newest on `path` ("/ws/events") when
  // one is given. False when none is open.
  bool send(const Json& frame, const std::string& path = "");
  bool send_raw(const std::string& data, bool binary = false, const std::string& path = "");
  bool close(int code, const std::string& reason = "", const std::string& path = "");
  bool drop(const std::string& path = "");  // the TCP connection cut without a close frame

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A loopback port that nothing listens on: taken from the system, then let go.
int closed_loopback_port();

}  // namespace pelbo::testing
