// The link to the browser extension that joins online meetings in the
// user's own Chrome or Edge. The extension dials in: the bridge is a
// WebSocket server on 127.0.0.1 only. Two checks decide who may talk to it:
// the handshake's Origin must be a browser extension's (web pages stay out)
// and the first frame must carry this PC's pairing code (other extensions
// stay out). What the extension reports is queued as meeting events and
// uploaded to the hub in batches.
//
// The same module starts the browser for the extension, remembers in which
// browser and profile it was last seen, and finds the extension's files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::meeting_bridge {

inline constexpr int DEFAULT_PORT = 47831;
inline constexpr const char* HOST = "127.0.0.1";
inline constexpr double HELLO_TIMEOUT_SEC = 5.0;
inline constexpr size_t MAX_FRAME_BYTES = 1048576;
inline constexpr double UPLOAD_EVERY_SEC = 1.0;
inline constexpr size_t BATCH_SIZE = 100;
inline constexpr size_t OUTBOX_MAX = 2000;
inline constexpr double EXTENSION_WAIT_SEC = 15.0;
inline constexpr double LOST_AFTER_SEC = 90.0;
inline constexpr const char* EVENTS_PATH = "/api/v1/features/meetings/events";
inline constexpr const char* TOKEN_FILE = "extension_token.txt";
// Bounds that keep memory in check whatever the extension sends.
inline constexpr size_t MAX_JOBS = 500;
inline constexpr size_t MAX_WAITING_FOR_HELLO = 16;
inline constexpr size_t MAX_EVENT_VALUE_CHARS = 1000;

// True for the job states that end a job: ended, failed, left, lost.
bool is_terminal(const std::string& state);

// The listening port from a PELBO_EXTENSION_PORT value: unset or blank gives
// 47831; anything that is not a whole number throws.
int parse_port(const std::optional<std::string>& value);
// The setting, read once.
int PORT();

// Every timer of the bridge, in seconds.
struct BridgeTimes {
  double hello_timeout = HELLO_TIMEOUT_SEC;
  double handshake_timeout = HELLO_TIMEOUT_SEC + 2;
  double ping_every = 20.0;
  double pong_wait = 20.0;
  double upload_every = UPLOAD_EVERY_SEC;
  double retry_pause = 4.0;
  double extension_wait = EXTENSION_WAIT_SEC;
  double lost_after = LOST_AFTER_SEC;
  double send_timeout = 10.0;  // a frame not written by then counts as failed
};

using PostCall = std::function<bool(const std::string& path, const Json& body, double timeout)>;

struct BridgeOptions {
  int port = DEFAULT_PORT;
  std::string host = HOST;
  std::string token;                 // empty: load_token()
  PostCall post;                     // default: post_to_hub
  BridgeTimes times;
  const Clock* clock = nullptr;      // default: the system clock
  Sleeper* upload_sleeper = nullptr; // the uploader's pauses; default: real time
  Sleeper* wait_sleeper = nullptr;   // a join's wait for the extension; default: real time
  std::function<bool()> launch;      // starts the browser; default: launch_browser()
};

struct JobEntry {
  std::string state;
  std::string detail;
  std::optional<std::string> url;
};

// One open WebSocket connection, as the bridge's logic sees it.
class BridgeSocket {
 public:
  virtual ~BridgeSocket() = default;
  // Sends one text frame and waits for the outcome (never from the server's thread).
  virtual bool send_wait(const std::string& text) = 0;
  // Queues one text frame without waiting.
  virtual void send_async(std::string text) = 0;
  virtual void close(int code, std::string reason) = 0;
};

class BridgeServer;

class MeetingBridge {
 public:
  explicit MeetingBridge(BridgeOptions options);
  ~MeetingBridge();
  MeetingBridge(const MeetingBridge&) = delete;
  MeetingBridge& operator=(const MeetingBridge&) = delete;

  // True once the server listens; opens one server at most.
  bool start();

  // Snapshots any thread may read.
  int port() const { return port_.load(); }
  const std::string& host() const { return host_; }
  const std::string& token() const { return token_; }
  bool started() const { return started_.load(); }
  std::string error() const;
  std::string browser() const;
  std::string version() const;
  bool connected() const;
  std::map<std::string, JobEntry> jobs() const;

  // Sends on the current connection; false when none or the send failed.
  bool send(const Json& message);
  // True when an extension is connected, starting the browser first when none is.
  bool ensure_extension(std::optional<double> wait = std::nullopt);
  Json join(const Json& payload);
  Json command(const std::string& kind, const Json& payload);
  Json status();

  // The server's hooks.
  bool _check_hello(const Json& frame) const;
  void _accept(const std::shared_ptr<BridgeSocket>& conn, const Json& hello);
  void _ended(const std::shared_ptr<BridgeSocket>& conn);
  void _on_extension(const Json& msg);
  void _remember_browser();
  void _queue(Json event);
  void _check_lost();
  // One pass of the uploader after its pause; false when the upload failed.
  bool _upload_once();

 private:
  void _uploader(std::stop_token stop);
  void set_job(const std::string& id, JobEntry entry);  // under lock_
  JobEntry& job_slot(const std::string& id);            // under lock_

  BridgeOptions opt_;
  std::string host_;
  std::string token_;
  std::atomic<int> port_;
  std::atomic<bool> started_{false};
  const Clock& clock_;

  mutable std::mutex fields_;  // browser_, version_, error_, conn_, gone_since_, hello_
  std::string browser_;
  std::string version_;
  std::string error_;
  std::shared_ptr<BridgeSocket> conn_;
  std::optional<double> gone_since_;
  bool hello_ = false;

  mutable std::mutex lock_;  // the job table and the outbox
  std::map<std::string, JobEntry> jobs_;
  std::vector<std::string> job_order_;  // ids, oldest first
  std::deque<Json> outbox_;

  std::mutex start_mutex_;
  std::unique_ptr<BridgeServer> server_;
  std::jthread uploader_;
};

// The process-wide bridge, made on first use; throws when the port setting is bad.
MeetingBridge& get_bridge();
// Starts the process-wide bridge; true when it listens. On false, `why`
// gets the reason (the start failure, or the bad port setting).
bool ensure_started(std::string* why = nullptr);
// The pairing code from the data folder, made and stored when missing or short.
std::string load_token();
// POSTs `body` as JSON to the hub; true on a 2xx answer.
bool post_to_hub(const std::string& path, const Json& body, double timeout = 15.0);

// ---- The browser and the extension's files ----

inline constexpr const char* PELBO_PROFILE = "Pelbo";
std::filesystem::path STATE_FILE();

// The remembered browser and profile; an empty object when there is none.
Json _state();
// Merges `values` into the record and rewrites it whole; failures are ignored.
void _save_state(const Json& values);

using EnvLookup = std::function<std::optional<std::string>(const std::string& key)>;
// Candidate programs, "chrome" then "edge", whether they exist or not.
std::vector<std::pair<std::string, std::vector<std::string>>> _browser_paths(const EnvLookup& env = {});
std::vector<std::string> launch_args(const std::string& exe, const std::string& profile = "",
                                     const std::string& page = "about:blank");
// True when a browser process was started. No profile: the remembered one;
// an empty browser: the remembered one.
bool launch_browser(const std::string& page = "about:blank", const std::optional<std::string>& profile = std::nullopt,
                    const std::string& browser = "");
bool open_pelbo_profile(const std::string& browser = "chrome", const std::string& page = "chrome://extensions");
// The first `browser_extension` folder that holds manifest.json.
std::optional<std::filesystem::path> extension_folder();

}  // namespace pelbo::meeting_bridge
