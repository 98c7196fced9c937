// Browser control's own browser: a separate Chrome or Edge that the agent
// starts with a profile folder of its own and its DevTools port open on
// 127.0.0.1 only. This layer finds, starts, re-attaches and shuts it down,
// lists and numbers its tabs, opens DevTools sockets that stay on this PC,
// sends one command at a time and matches its answer, runs page scripts and
// waits for page loads. It has no lock and no thread of its own: only the
// holder of the browser action lock uses it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/process.h"

namespace pelbo::browser_control {

inline constexpr double CALL_TIMEOUT_SEC = 15.0;
inline constexpr double ACTION_BUDGET_SEC = 17.0;
inline constexpr double LAUNCH_WAIT_SEC = 10.0;
inline constexpr double LOAD_WAIT_SEC = 8.0;
inline constexpr double POLL_STEP_SEC = 0.25;
inline constexpr size_t MAX_CDP_MESSAGE_BYTES = 41943040;
inline constexpr size_t MAX_HTTP_BODY_BYTES = 4000000;

// A failure of the browser or of the DevTools exchange, in plain English.
class CDPError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The time budget of one action on a monotonic clock.
class Deadline {
 public:
  Deadline(double total, const Clock& clock);
  // Seconds to the end, never below 0.
  double left() const;
  // `left()` capped at `cap`, never below half a second.
  double timeout(double cap = CALL_TIMEOUT_SEC) const;

  const Clock* clock;
  double end;
};

// A page script raised.
class PageRaised : public CDPError {
 public:
  using CDPError::CDPError;
};

// A socket failure; `what()` names its kind.
class SocketFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// No frame came in the time given.
class SocketTimeout : public SocketFailure {
 public:
  using SocketFailure::SocketFailure;
};

// One open WebSocket to a DevTools target.
class CdpSocket {
 public:
  virtual ~CdpSocket() = default;
  // Both throw SocketFailure; receive throws SocketTimeout when `seconds` pass.
  virtual void send(const std::string& text, double seconds) = 0;
  virtual std::string receive(double seconds) = 0;
  // Ignores every failure.
  virtual void close() = 0;
};

// Opens a socket to a checked address within `timeout` seconds, or throws CDPError.
using SocketOpener = std::function<std::unique_ptr<CdpSocket>(const std::string& url, double timeout)>;

// The default opener: no proxy, no compression, no keep-alive pings, frames
// up to 40 MiB, a 2 s closing wait.
std::unique_ptr<CdpSocket> open_socket(const std::string& url, double timeout);

// One DevTools socket to one target, used for one step and closed after it.
class CDPClient {
 public:
  CDPClient(const std::string& ws_url, double timeout = CALL_TIMEOUT_SEC, const SocketOpener& connect = {});
  ~CDPClient();
  CDPClient(const CDPClient&) = delete;
  CDPClient& operator=(const CDPClient&) = delete;

  // The answer's result object; throws CDPError.
  Json call(const std::string& method, const Json& params = Json::object(), std::optional<double> limit = {});
  void close();

  double timeout;

 private:
  long long _next = 0;
  std::unique_ptr<CdpSocket> _ws;
};

// A browser process started by this run, known by its id and start time.
struct StartedProcess {
  long long pid = 0;
  std::optional<double> started;
};

// (name, program path): "chrome" or "edge".
using FoundBrowser = std::pair<std::string, std::string>;

// The outside facilities of the browser; tests put others in their place.
struct BrowserFacilities {
  std::function<Json(int port, const std::string& path, double timeout)> http_json;
  SocketOpener connect;
  // Starts the browser with its standard error going to `error_file`.
  std::function<DetachedResult(const std::vector<std::string>& argv, const std::string& error_file)> spawn;
  std::function<int()> free_port;
  std::function<std::optional<FoundBrowser>(const std::string& prefer)> finder;
  std::function<void(double seconds)> sleep;
  const Clock* clock = nullptr;
};
BrowserFacilities default_facilities();

// ZavirOV under LOCALAPPDATA, else under AppData\Local in the home folder.
std::filesystem::path browser_data_root();

// The one driven browser.
class Browser {
 public:
  explicit Browser(BrowserFacilities facilities = default_facilities(),
                   std::filesystem::path data_root = browser_data_root());

  // True when the browser of this run, or one an earlier run left, answers.
  bool attach();
  // The DevTools port, starting a browser when none runs; throws Refused.
  int ensure_running(const std::string& prefer = "");
  // The tabs in their stable order; throws CDPError.
  std::vector<Json> pages();
  // The page of a tab number (null or "" for the active one); throws Refused.
  Json current_page(const Json& tab = nullptr);
  std::optional<Json> page_by_id(const std::string& target_id);
  std::unique_ptr<CDPClient> tab_client(const Json& page);
  std::unique_ptr<CDPClient> browser_client();
  // Closes the browser and forgets it.
  void shutdown();
  // True when the browser this run works with has ended: its process is
  // gone (or, with no process known, nothing answers on its port).
  bool closed();
  // Forgets the browser: no port, process, active tab or tab order.
  void forget();

  // The socket address when it is local and on the browser's port; throws CDPError.
  std::string _checked_ws(const std::string& url) const;
  bool _alive(std::optional<int> on_port);
  // The BrowserState record, an empty object when missing or unreadable.
  Json read_state() const;
  // The process runs this profile with a DevTools port.
  bool _is_ours(long long pid) const;

  BrowserFacilities facilities;
  std::filesystem::path profile_dir;
  std::filesystem::path state_file;
  // The browser's standard error, from its start on (browser-errors.log).
  std::filesystem::path error_file;
  std::optional<int> port;
  std::optional<StartedProcess> proc;
  std::string name;
  std::string active_id;
  std::vector<std::string> _order;
  Deadline deadline;

 private:
  void write_state(long long pid) const;
  void terminate_started();
};

// The process-wide browser, made on first use; tests may install their own.
Browser& get_browser();
void set_browser(std::unique_ptr<Browser> browser);

// The browser program to start, Chrome before Edge unless `prefer` says
// "edge" or "msedge"; none when neither is installed.
std::optional<FoundBrowser> find_browser(const std::string& prefer = "");
// The same from the given folder variables (none when unset) and a program finder.
std::optional<FoundBrowser> find_browser_in(const std::string& prefer, std::optional<std::string> program_files,
                                            std::optional<std::string> program_files_x86,
                                            std::optional<std::string> local_app_data,
                                            const std::function<bool(const std::string&)>& is_file,
                                            const std::function<std::optional<std::string>(const std::string&)>& on_path);
// Chromium's sandbox refuses to run for the superuser on Linux: only then
// is it switched off.
bool sandbox_refuses_this_user();
std::vector<std::string> launch_args(const std::string& exe, int port, const std::string& profile,
                                     bool no_sandbox = sandbox_refuses_this_user());
int _free_port();
DetachedResult _spawn(const std::vector<std::string>& argv, const std::string& error_file = {});
// The last lines of a browser's error output as one text, without the log
// prefixes and secrets; empty when it wrote nothing.
std::string error_output_tail(const std::filesystem::path& file);
// The parsed JSON of a DevTools HTTP endpoint on 127.0.0.1; throws on failure.
Json _http_json(int port, const std::string& path, double timeout = 3.0);

// The value of a page expression; throws CDPError when the page raised.
Json evaluate(CDPClient& tab, const std::string& expression);
// True when the page finished loading within `limit` and the budget.
bool _wait_ready(Browser& browser, CDPClient& tab, double limit = LOAD_WAIT_SEC);
// The expression that runs `body` with the arguments as JSON literals a0, a1, ...
std::string _script(std::string_view marker, std::string_view body, const Json& arguments = Json::array());
bool _blank(std::string_view url);
// A tab number is given unless it is absent or the empty text; it is shown
// as the payload sent it.
bool _tab_given(const Json& tab);
std::string _tab_text(const Json& tab);

}  // namespace pelbo::browser_control
