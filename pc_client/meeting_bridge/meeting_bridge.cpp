#include "meeting_bridge/meeting_bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "base/base64.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "config.h"
#include "hub_https.h"
#include "meeting_bridge/bridge_server.h"

namespace pelbo::meeting_bridge {

namespace {

const char* NOT_CONNECTED_STATUS =
    "The browser extension isn't connected. Open Chrome or Edge, install the Pelbo extension and paste the pairing "
    "code.";

bool falsy(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0) ||
         (v.is_string() && v.get_ref<const std::string&>().empty());
}

bool truthy(const Json& v) {
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return !falsy(v);
}

// The value as text, cut to its first `n` characters; false, 0, null and
// absent values give the empty text.
std::string cut(const Json& v, size_t n = std::string::npos) {
  if (falsy(v)) return "";
  return utf8::substr(text(v), 0, n);
}

// A value of a state event: kept as sent while its JSON is short, else cut as text.
Json capped(const Json& v) {
  if (utf8::length(dump_json(v)) <= MAX_EVENT_VALUE_CHARS) return v;
  return utf8::substr(text(v), 0, MAX_EVENT_VALUE_CHARS);
}

Json result(bool ok, const char* error, const std::string& message) {
  Json r{{"success", ok}};
  if (error) r["error"] = error;
  if (!message.empty()) r["message"] = message;
  return r;
}

}  // namespace

bool is_terminal(const std::string& state) {
  return state == "ended" || state == "failed" || state == "left" || state == "lost";
}

int parse_port(const std::optional<std::string>& value) {
  if (!value || trim(*value).empty()) return DEFAULT_PORT;
  auto n = parse_whole(*value);
  if (!n) throw std::runtime_error("PELBO_EXTENSION_PORT is not a whole number: '" + *value + "'");
  return static_cast<int>(std::clamp<long long>(*n, -1, 1 << 20));
}

int PORT() {
  static const int port = parse_port(config::config().env("PELBO_EXTENSION_PORT"));
  return port;
}

MeetingBridge::MeetingBridge(BridgeOptions options)
    : opt_(std::move(options)),
      host_(opt_.host),
      token_(opt_.token.empty() ? load_token() : opt_.token),
      port_(opt_.port),
      clock_(opt_.clock ? *opt_.clock : system_clock()) {
  if (!opt_.post) opt_.post = post_to_hub;
  if (!opt_.launch) opt_.launch = [] { return launch_browser(); };
  if (!opt_.upload_sleeper) opt_.upload_sleeper = &real_sleeper();
  if (!opt_.wait_sleeper) opt_.wait_sleeper = &real_sleeper();
}

MeetingBridge::~MeetingBridge() {
  if (uploader_.joinable()) {
    uploader_.request_stop();
    uploader_.join();
  }
  conn_.reset();  // its socket belongs to the server
  server_.reset();
}

bool MeetingBridge::start() {
  if (started_) return true;
  std::lock_guard start_lock(start_mutex_);
  if (started_) return true;
  ServerSettings settings{host_, port_.load(), opt_.times};
  auto server = std::make_unique<BridgeServer>(*this, settings);
  std::string why = server->listen();
  if (!why.empty()) {
    std::lock_guard lock(fields_);
    error_ = why;
    return false;
  }
  port_ = server->bound_port();
  server->run("pelbo-ext-bridge");
  server_ = std::move(server);
  uploader_ = spawn_thread("pelbo-ext-upload", [this](std::stop_token stop) { _uploader(stop); });
  started_ = true;
  return true;
}

std::string MeetingBridge::error() const {
  std::lock_guard lock(fields_);
  return error_;
}
std::string MeetingBridge::browser() const {
  std::lock_guard lock(fields_);
  return browser_;
}
std::string MeetingBridge::version() const {
  std::lock_guard lock(fields_);
  return version_;
}
bool MeetingBridge::connected() const {
  std::lock_guard lock(fields_);
  return conn_ != nullptr;
}
std::map<std::string, JobEntry> MeetingBridge::jobs() const {
  std::lock_guard lock(lock_);
  return jobs_;
}

bool MeetingBridge::send(const Json& message) {
  std::shared_ptr<BridgeSocket> conn;
  {
    std::lock_guard lock(fields_);
    conn = conn_;
  }
  return conn && conn->send_wait(dump_json(message));
}

bool MeetingBridge::_check_hello(const Json& frame) const {
  if (!frame.is_object() || member(frame, "t") != "hello") return false;
  std::string given = text(member(frame, "token"));
  // Equal lengths are compared in constant time; the length says nothing of the code.
  return given.size() == token_.size() && CRYPTO_memcmp(given.data(), token_.data(), given.size()) == 0;
}

void MeetingBridge::_accept(const std::shared_ptr<BridgeSocket>& conn, const Json& hello) {
  std::shared_ptr<BridgeSocket> previous;
  {
    std::lock_guard lock(fields_);
    previous = std::exchange(conn_, conn);
    browser_ = cut(member(hello, "browser"), 20);
    version_ = cut(member(hello, "version"), 20);
    gone_since_.reset();
  }
  if (previous) previous->close(1000, "another connection took over");
  _remember_browser();
  conn->send_async(dump_json(Json{{"t", "welcome"}}));
  std::lock_guard lock(fields_);
  hello_ = true;
}

void MeetingBridge::_ended(const std::shared_ptr<BridgeSocket>& conn) {
  std::lock_guard lock(fields_);
  if (conn_ != conn) return;  // a replaced connection changes nothing
  conn_.reset();
  hello_ = false;
  gone_since_ = clock_.monotonic();
}

void MeetingBridge::_remember_browser() {
  std::string name = browser();
  if (!name.empty()) _save_state(Json{{"browser", name}});
}

JobEntry& MeetingBridge::job_slot(const std::string& id) {
  auto it = jobs_.find(id);
  if (it != jobs_.end()) return it->second;
  if (jobs_.size() >= MAX_JOBS) {
    // Room for the new one: the oldest ended job, else the oldest job.
    auto victim = std::find_if(job_order_.begin(), job_order_.end(),
                               [&](const std::string& j) { return is_terminal(jobs_[j].state); });
    if (victim == job_order_.end()) victim = job_order_.begin();
    jobs_.erase(*victim);
    job_order_.erase(victim);
  }
  job_order_.push_back(id);
  return jobs_[id];
}

void MeetingBridge::set_job(const std::string& id, JobEntry entry) { job_slot(id) = std::move(entry); }

void MeetingBridge::_on_extension(const Json& msg) {
  const std::string kind = text(member(msg, "t"));
  if (kind == "ping") {
    std::shared_ptr<BridgeSocket> conn;
    {
      std::lock_guard lock(fields_);
      conn = conn_;
    }
    if (conn) conn->send_async(dump_json(Json{{"t", "pong"}}));
  } else if (kind == "state") {
    std::string job = cut(member(msg, "job"), 64);
    if (job.empty()) return;
    {
      std::lock_guard lock(lock_);
      JobEntry& entry = job_slot(job);
      entry.state = cut(member(msg, "state"), 30);
      entry.detail = cut(member(msg, "detail"), 300);
    }
    const Json& detail = member(msg, "detail");
    bool no_detail = detail.is_null() || (detail.is_string() && detail.get_ref<const std::string&>().empty());
    _queue(Json{{"t", "state"},
                {"job", job},
                {"state", capped(member(msg, "state"))},
                {"detail", no_detail ? Json("") : capped(detail)}});
  } else if (kind == "caption") {
    _queue(Json{{"t", "caption"},
                {"job", cut(member(msg, "job"), 64)},
                {"speaker", cut(member(msg, "speaker"), 80)},
                {"text", cut(member(msg, "text"), 800)},
                {"ts", capped(member(msg, "ts"))}});
  } else if (kind == "spoke") {
    _queue(Json{{"t", "spoke"},
                {"job", cut(member(msg, "job"), 64)},
                {"id", cut(member(msg, "id"), 20)},
                {"ok", truthy(member(msg, "ok"))},
                {"error", cut(member(msg, "error"), 200)}});
  } else if (kind == "status") {
    const Json& rows = member(msg, "jobs");
    if (!rows.is_array()) return;
    std::lock_guard lock(lock_);
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      std::string job = cut(member(row, "job"), 64);
      if (job.empty()) continue;
      job_slot(job).state = cut(member(row, "state"), 30);
    }
  }
}

void MeetingBridge::_queue(Json event) {
  std::lock_guard lock(lock_);
  if (outbox_.size() >= OUTBOX_MAX) outbox_.pop_front();
  outbox_.push_back(std::move(event));
}

void MeetingBridge::_check_lost() {
  {
    std::lock_guard lock(fields_);
    if (!gone_since_ || clock_.monotonic() - *gone_since_ < opt_.times.lost_after) return;
    gone_since_.reset();
  }
  std::vector<std::string> lost;
  {
    std::lock_guard lock(lock_);
    for (const std::string& id : job_order_) {
      JobEntry& entry = jobs_[id];
      if (is_terminal(entry.state)) continue;
      entry.state = "lost";
      lost.push_back(id);
    }
  }
  for (const std::string& id : lost) {
    _queue(Json{{"t", "state"}, {"job", id}, {"state", "lost"}, {"detail", "The browser was closed."}});
  }
}

bool MeetingBridge::_upload_once() {
  _check_lost();
  Json batch = Json::array();
  {
    std::lock_guard lock(lock_);
    while (!outbox_.empty() && batch.size() < BATCH_SIZE) {
      batch.push_back(std::move(outbox_.front()));
      outbox_.pop_front();
    }
  }
  if (batch.empty()) return true;
  bool ok = false;
  try {
    ok = opt_.post(EVENTS_PATH, Json{{"events", batch}}, 15.0);
  } catch (...) {
    ok = false;
  }
  if (ok) return true;
  std::lock_guard lock(lock_);
  // Back at the front in its order; a full outbox loses its newest events.
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) outbox_.push_front(std::move(*it));
  while (outbox_.size() > OUTBOX_MAX) outbox_.pop_back();
  return false;
}

void MeetingBridge::_uploader(std::stop_token stop) {
  Sleeper& sleeper = *opt_.upload_sleeper;
  while (sleeper.sleep_for(opt_.times.upload_every, stop)) {
    if (!_upload_once() && !sleeper.sleep_for(opt_.times.retry_pause, stop)) break;
  }
}

bool MeetingBridge::ensure_extension(std::optional<double> wait) {
  if (connected()) return true;
  try {
    opt_.launch();
  } catch (...) {
  }
  const double limit = wait.value_or(opt_.times.extension_wait);
  constexpr double SLICE = 0.1;
  for (double waited = 0; waited < limit; waited += SLICE) {
    {
      std::lock_guard lock(fields_);
      if (hello_ || conn_) return true;
    }
    if (!opt_.wait_sleeper->sleep_for(std::min(SLICE, limit - waited))) break;
  }
  std::lock_guard lock(fields_);
  return hello_ || conn_ != nullptr;
}

Json MeetingBridge::join(const Json& payload) {
  if (!started() && !start()) {
    return result(false, "BRIDGE_DOWN", "The Pelbo PC app couldn't open its browser link (" + error() + ").");
  }
  if (!ensure_extension()) {
    return result(false, "EXTENSION_NOT_CONNECTED",
                  "The Pelbo browser extension isn't connected. Open Chrome or Edge with the extension installed "
                  "(Pelbo PC > tray menu > Browser extension shows how to install and pair it).");
  }
  std::string name = cut(member(payload, "name"));
  if (name.empty()) name = "Pelbo";
  const Json& notes = member(payload, "notes");
  Json frame{{"t", "join"},
             {"job", cut(member(payload, "job"), 64)},
             {"url", cut(member(payload, "url"))},
             {"name", utf8::substr(name, 0, 60)},
             {"talk", truthy(member(payload, "talk"))},
             {"notes", !(notes.is_boolean() && !notes.get<bool>())},
             {"announce", cut(member(payload, "announce"), 400)},
             {"hear", truthy(member(payload, "hear"))}};
  const std::string job = frame["job"];
  // "opening" is recorded first, so a quick state from the extension is not overwritten.
  std::optional<JobEntry> old;
  {
    std::lock_guard lock(lock_);
    if (auto it = jobs_.find(job); it != jobs_.end()) old = it->second;
    set_job(job, JobEntry{"opening", "", frame["url"].get<std::string>()});
  }
  if (!send(frame)) {
    std::lock_guard lock(lock_);
    if (old) {
      set_job(job, *old);
    } else if (jobs_.erase(job)) {
      job_order_.erase(std::remove(job_order_.begin(), job_order_.end(), job), job_order_.end());
    }
    return result(false, "EXTENSION_NOT_CONNECTED", "The browser extension dropped the connection. Try again.");
  }
  Json ok{{"success", true}, {"state", "opening"}, {"message", "Asked the browser to open the meeting."}};
  return ok;
}

Json MeetingBridge::command(const std::string& kind, const Json& payload) {
  std::string job = cut(member(payload, "job"), 64);
  if (!connected()) return result(false, "EXTENSION_NOT_CONNECTED", "The Pelbo browser extension isn't connected.");
  Json frame{{"t", kind}, {"job", job}};
  if (kind == "speak") {
    frame["audio"] = cut(member(payload, "audio"));
    frame["id"] = cut(member(payload, "id"));
  } else if (kind == "chat") {
    frame["text"] = cut(member(payload, "text"), 1500);
  }
  if (send(frame)) return result(true, nullptr, "Sent.");
  return result(false, "EXTENSION_NOT_CONNECTED", "");
}

Json MeetingBridge::status() {
  Json jobs = Json::object();
  {
    std::lock_guard lock(lock_);
    for (const std::string& id : job_order_) {
      const JobEntry& e = jobs_[id];
      Json entry{{"state", e.state}, {"detail", e.detail}};
      if (e.url) entry["url"] = *e.url;
      jobs[id] = std::move(entry);
    }
  }
  bool is_connected = connected();
  std::string name = browser();
  return Json{{"success", true},
              {"extension_connected", is_connected},
              {"browser", name},
              {"version", version()},
              {"port", port()},
              {"listening", started()},
              {"jobs", std::move(jobs)},
              {"message", is_connected ? "The browser extension is connected (" + (name.empty() ? "browser" : name) + ")."
                                       : std::string(NOT_CONNECTED_STATUS)}};
}

MeetingBridge& get_bridge() {
  static std::mutex making;
  static MeetingBridge* bridge = nullptr;  // lives as long as the process
  std::lock_guard lock(making);
  if (!bridge) {
    BridgeOptions options;
    options.port = PORT();
    bridge = new MeetingBridge(std::move(options));
  }
  return *bridge;
}

bool ensure_started(std::string* why) {
  try {
    MeetingBridge& bridge = get_bridge();
    if (bridge.start()) return true;
    if (why) *why = bridge.error();
  } catch (const std::exception& e) {
    if (why) *why = e.what();
  }
  return false;
}

std::string load_token() {
  const std::filesystem::path file = program_paths().data_dir / TOKEN_FILE;
  if (auto stored = read_file(file)) {
    std::string code = trim(*stored);
    if (utf8::length(code) >= 24) return code;
  }
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the pairing code");
  std::string code = base64_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  for (char& c : code) c = c == '+' ? '-' : c == '/' ? '_' : c;
  code.erase(std::remove(code.begin(), code.end(), '='), code.end());
  OPENSSL_cleanse(bytes, sizeof bytes);
  write_file_atomic(file, code, WriteOptions{.owner_only = true, .make_dirs = true});  // a failure keeps it for this run
  return code;
}

bool post_to_hub(const std::string& path, const Json& body, double timeout) {
  try {
    hub_https::Connection conn = hub_https::connect(timeout);
    hub_https::Request req;
    req.method = "POST";
    req.path = conn.hub().base_path + path;
    req.headers = hub_https::headers();
    req.headers.emplace_back("Content-Type", "application/json");
    req.headers.emplace_back("X-Pelbo-Client", "pc");
    req.body = dump_json(body);
    hub_https::Response res = conn.exchange(req);
    return res.reached && res.status >= 200 && res.status <= 299;
  } catch (...) {
    return false;
  }
}

}  // namespace pelbo::meeting_bridge
