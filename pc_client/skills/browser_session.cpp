#include "skills/browser_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
// <utility> before Asio, as the shared network header does; DevTools is
// plain WebSocket on loopback, so no TLS headers here.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/files.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/processes.h"
#include "skills/secret_scrub.h"
#include "skills/browser_scripts.h"
#include "skills/browser_url.h"
#include "skills/ui_safety.h"

namespace pelbo::browser_control {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using ui_safety::refuse;

namespace {

constexpr double ALIVE_TIMEOUT_SEC = 2.0;
constexpr double VERSION_TIMEOUT_SEC = 3.0;
constexpr double LIST_TIMEOUT_CAP_SEC = 5.0;
constexpr double CLOSE_WAIT_SEC = 2.0;
constexpr int SHUTDOWN_STEPS = 12;
const char* const LOCAL_ONLY = "The browser's control address isn't on this PC, so I won't connect to it.";

// Runs `io` until the operation just started sets `done`, or `seconds` pass.
// On a time-out `cancel` stops the operation and its handler is run through.
bool finish(asio::io_context& io, const bool& done, double seconds, const std::function<void()>& cancel) {
  io.restart();
  io.run_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0))));
  if (done) return true;
  cancel();
  io.restart();
  io.run();
  return false;
}

struct Endpoint {
  std::string host;
  int port = 0;
  std::string target;
};

tcp::endpoint loopback_endpoint(const std::string& host, int port) {
  auto address = host == "localhost" ? asio::ip::make_address("127.0.0.1") : asio::ip::make_address(host);
  return {address, static_cast<unsigned short>(port)};
}

class BeastSocket : public CdpSocket {
 public:
  BeastSocket() : ws_(io_) {}

  void open(const Endpoint& to, double timeout) {
    double end = now() + timeout;
    bool done = false;
    beast::error_code result;
    ws_.next_layer().async_connect(loopback_endpoint(to.host, to.port), [&](beast::error_code ec) {
      result = ec;
      done = true;
    });
    if (!finish(io_, done, end - now(), [this] { drop(); })) throw SocketFailure("time-out");
    if (result) throw SocketFailure(result.message());
    ws_.read_message_max(MAX_CDP_MESSAGE_BYTES);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(http::field::user_agent, "ZavirOV"); }));
    done = false;
    // Chromium answers 403 to a handshake that carries an Origin; none is sent.
    std::string host = (to.host.find(':') != std::string::npos ? "[" + to.host + "]" : to.host) + ":" +
                       std::to_string(to.port);
    ws_.async_handshake(host, to.target, [&](beast::error_code ec) {
      result = ec;
      done = true;
    });
    if (!finish(io_, done, end - now(), [this] { drop(); })) throw SocketFailure("time-out");
    if (result) throw SocketFailure(result.message());
    ws_.text(true);
  }

  void send(const std::string& text, double seconds) override {
    bool done = false;
    beast::error_code result;
    ws_.async_write(asio::buffer(text), [&](beast::error_code ec, size_t) {
      result = ec;
      done = true;
    });
    if (!finish(io_, done, seconds, [this] { drop(); })) throw SocketFailure("time-out");
    if (result) throw SocketFailure(result.message());
  }

  std::string receive(double seconds) override {
    bool done = false;
    beast::error_code result;
    beast::flat_buffer buffer;
    ws_.async_read(buffer, [&](beast::error_code ec, size_t) {
      result = ec;
      done = true;
    });
    if (!finish(io_, done, seconds, [this] { drop(); })) throw SocketTimeout("time-out");
    if (result) throw SocketFailure(result.message());
    return beast::buffers_to_string(buffer.data());
  }

  void close() override {
    if (!ws_.is_open()) {
      drop();
      return;
    }
    bool done = false;
    ws_.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
    finish(io_, done, CLOSE_WAIT_SEC, [this] { drop(); });
    drop();
  }

  ~BeastSocket() override { drop(); }

 private:
  static double now() { return system_clock().monotonic(); }
  void drop() {
    beast::error_code ec;
    ws_.next_layer().cancel(ec);
    ws_.next_layer().close(ec);
  }

  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

std::optional<Endpoint> parse_ws(const std::string& url) {
  auto parts = browser_url::split_url(url);
  if (!parts || parts->has_credentials) return std::nullopt;
  Endpoint e;
  e.host = parts->host;
  if (e.host.size() >= 2 && e.host.front() == '[' && e.host.back() == ']') e.host = e.host.substr(1, e.host.size() - 2);
  e.port = parts->port ? *parts->port : 80;
  e.target = parts->path.empty() ? "/" : parts->path;
  if (parts->scheme != "ws") return std::nullopt;
  return e;
}

bool is_local_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

std::string display_name(const std::string& name) { return name == "edge" ? "Edge" : "Chrome"; }

// The process still runs and is the one started (not another that got its id).
bool running(const StartedProcess& process) {
  auto facts = platform::process_facts(process.pid);
  if (!facts || !facts->alive) return false;
  return !process.started || (facts->started && std::fabs(*facts->started - *process.started) <= 1.0);
}

std::optional<std::string> env_value(const char* key) {
  auto v = get_env(key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

// ---- Deadline ---------------------------------------------------------------

Deadline::Deadline(double total, const Clock& c) : clock(&c), end(c.monotonic() + total) {}

double Deadline::left() const { return std::max(0.0, end - clock->monotonic()); }

double Deadline::timeout(double cap) const { return std::max(0.5, std::min(left(), cap)); }

// ---- Sockets and commands ---------------------------------------------------

std::unique_ptr<CdpSocket> open_socket(const std::string& url, double timeout) {
  auto to = parse_ws(url);
  if (!to || !is_local_host(to->host)) throw CDPError(LOCAL_ONLY);
  auto socket = std::make_unique<BeastSocket>();
  try {
    socket->open(*to, timeout);
  } catch (const SocketFailure& e) {
    throw CDPError(std::string("I couldn't connect to the browser (") + e.what() + ").");
  }
  return socket;
}

CDPClient::CDPClient(const std::string& ws_url, double t, const SocketOpener& connect)
    : timeout(t), _ws(connect ? connect(ws_url, t) : open_socket(ws_url, t)) {}

CDPClient::~CDPClient() { close(); }

void CDPClient::close() {
  if (!_ws) return;
  try {
    _ws->close();
  } catch (...) {
  }
  _ws.reset();
}

Json CDPClient::call(const std::string& method, const Json& params, std::optional<double> limit_given) {
  if (!_ws) throw CDPError("I lost the connection to the browser (closed).");
  long long id = ++_next;
  double limit = limit_given ? *limit_given : timeout;
  const Clock& clock = system_clock();
  double end = clock.monotonic() + limit;
  Json request = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
  try {
    _ws->send(dump_json(request), limit);
  } catch (const SocketFailure& e) {
    throw CDPError(std::string("I lost the connection to the browser (") + e.what() + ").");
  }
  auto timed_out = [&] {
    return CDPError("The browser didn't answer in " + std::to_string(static_cast<long long>(limit)) + " seconds (" +
                    method + ").");
  };
  for (;;) {
    double left = end - clock.monotonic();
    if (left <= 0) throw timed_out();
    std::string frame;
    try {
      frame = _ws->receive(left);
    } catch (const SocketTimeout&) {
      throw timed_out();
    } catch (const SocketFailure& e) {
      throw CDPError(std::string("I lost the connection to the browser (") + e.what() + ").");
    }
    auto answer = parse_json(frame);
    if (!answer || !answer->is_object()) continue;
    const Json& got = member(*answer, "id");
    if (!got.is_number_integer() || got.get<long long>() != id) continue;
    if (answer->contains("error")) {
      const Json& error = (*answer)["error"];
      std::string message = error.is_object() ? text(member(error, "message")) : text(error);
      message = utf8::substr(message, 0, 200);
      throw CDPError(message.empty() ? method + " failed." : message);
    }
    const Json& result = member(*answer, "result");
    return result.is_object() ? result : Json::object();
  }
}

// ---- Page scripts -----------------------------------------------------------

Json evaluate(CDPClient& tab, const std::string& expression) {
  Json answer = tab.call("Runtime.evaluate", {{"expression", expression},
                                              {"returnByValue", true},
                                              {"awaitPromise", false},
                                              {"userGesture", true}});
  if (answer.contains("exceptionDetails")) throw PageRaised("The page raised an error while I was working with it.");
  const Json& result = member(answer, "result");
  return result.is_object() ? member(result, "value") : Json();
}

std::string _script(std::string_view marker, std::string_view body, const Json& arguments) {
  std::string params;
  std::string values;
  size_t count = arguments.is_array() ? arguments.size() : 0;
  for (size_t i = 0; i < count; ++i) {
    if (i) {
      params += ",";
      values += ",";
    }
    params += "a" + std::to_string(i);
    values += dump_json(arguments[i]);
  }
  std::string out = "/*pelbo:" + std::string(marker) + "*/(function(" + params + "){";
  out += JS_PRELUDE;
  out += "\n";
  out += body;
  out += "\n})(" + values + ")";
  return out;
}

bool _wait_ready(Browser& browser, CDPClient& tab, double limit) {
  const Clock& clock = *browser.facilities.clock;
  double end = clock.monotonic() + std::max(0.0, std::min(limit, browser.deadline.left() - 1.0));
  browser.facilities.sleep(0.2);
  for (;;) {
    try {
      if (evaluate(tab, "/*pelbo:ready*/document.readyState") == "complete") return true;
    } catch (const CDPError&) {
      // A browser that has gone answers no more: no use waiting for it.
      if (browser.closed()) throw;
    }
    if (clock.monotonic() >= end) return false;
    browser.facilities.sleep(POLL_STEP_SEC);
  }
}

bool _blank(std::string_view url) {
  std::string u = ui_safety::lower(url);
  return u.empty() || u == "about:blank" || u.starts_with("chrome://newtab") || u.starts_with("edge://newtab") ||
         u.starts_with("chrome://new-tab-page");
}

bool _tab_given(const Json& tab) { return !tab.is_null() && !(tab.is_string() && tab.get<std::string>().empty()); }

std::string _tab_text(const Json& tab) { return tab.is_string() ? tab.get<std::string>() : dump_json(tab); }

// ---- Finding and starting the program ---------------------------------------

std::optional<FoundBrowser> find_browser_in(const std::string& prefer, std::optional<std::string> program_files,
                                            std::optional<std::string> program_files_x86,
                                            std::optional<std::string> local_app_data,
                                            const std::function<bool(const std::string&)>& is_file,
                                            const std::function<std::optional<std::string>(const std::string&)>& on_path) {
  std::string pf = program_files ? *program_files : "C:\\Program Files";
  std::string pf86 = program_files_x86 ? *program_files_x86 : "C:\\Program Files (x86)";
  std::vector<std::string> chrome_dirs = {pf, pf86};
  std::vector<std::string> edge_dirs = {pf86, pf};
  if (local_app_data && !local_app_data->empty()) {
    chrome_dirs.push_back(*local_app_data);
    edge_dirs.push_back(*local_app_data);
  }
  auto join = [](std::string dir, const char* rest) {
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir + "\\" + rest;
  };
  struct Kind {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> programs;
  };
  Kind chrome{"chrome", {}, {"chrome.exe", "chromium", "google-chrome"}};
  for (const auto& d : chrome_dirs) chrome.files.push_back(join(d, "Google\\Chrome\\Application\\chrome.exe"));
  Kind edge{"edge", {}, {"msedge.exe", "microsoft-edge"}};
  for (const auto& d : edge_dirs) edge.files.push_back(join(d, "Microsoft\\Edge\\Application\\msedge.exe"));
  std::vector<Kind> order = {chrome, edge};
  std::string wanted = ui_safety::lower(ui_safety::strip(prefer));
  if (wanted == "edge" || wanted == "msedge") std::swap(order[0], order[1]);
  for (const auto& kind : order) {
    for (const auto& file : kind.files) {
      if (is_file(file)) return FoundBrowser{kind.name, file};
    }
  }
  for (const auto& kind : order) {
    for (const auto& program : kind.programs) {
      if (auto found = on_path(program)) return FoundBrowser{kind.name, *found};
    }
  }
  return std::nullopt;
}

std::optional<FoundBrowser> find_browser(const std::string& prefer) {
  auto is_file = [](const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(utf8_path(path), ec);
  };
  return find_browser_in(prefer, get_env("ProgramFiles"), get_env("ProgramFiles(x86)"), get_env("LOCALAPPDATA"),
                         is_file, [](const std::string& name) { return find_program(name); });
}

bool sandbox_refuses_this_user() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

std::vector<std::string> launch_args(const std::string& exe, int port, const std::string& profile, bool no_sandbox) {
  std::vector<std::string> args = {exe,
                                   "--remote-debugging-port=" + std::to_string(port),
                                   "--remote-debugging-address=127.0.0.1",
                                   "--user-data-dir=" + profile,
                                   "--no-first-run",
                                   "--no-default-browser-check"};
  if (no_sandbox) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

int _free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  int port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

DetachedResult _spawn(const std::vector<std::string>& argv, const std::string& error_file) {
  DetachedOptions options;
  options.argv = argv;
  options.new_process_group = true;
  if (!error_file.empty()) options.stderr_file = error_file;
  return process_runner().start_detached(options);
}

std::string error_output_tail(const fs::path& file) {
  constexpr std::streamoff READ = 8192;
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  in.seekg(0, std::ios::end);
  std::streamoff size = std::max<std::streamoff>(0, in.tellg());
  in.seekg(std::max<std::streamoff>(0, size - READ));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Chromium's own lines begin "[pid:thread:date:LEVEL:source(line)] ".
  static const Regex prefix(R"(^\[[0-9]+:[0-9]+:[^\]]*\] ?)");
  std::vector<std::string> lines;
  for (auto& line : split(utf8::sanitize(data), '\n')) {
    std::string kept = trim(prefix.replace(line, ""));
    if (!kept.empty()) lines.push_back(kept);
  }
  if (lines.size() > 2) lines.erase(lines.begin(), lines.end() - 2);
  return utf8::substr(updater_skill::scrub_secrets(join(lines, " ")), 0, 300);
}

Json _http_json(int port, const std::string& path, double timeout) {
  asio::io_context io;
  tcp::socket socket(io);
  double end = system_clock().monotonic() + timeout;
  auto left = [&] { return end - system_clock().monotonic(); };
  auto cancel = [&socket] {
    beast::error_code ec;
    socket.cancel(ec);
    socket.close(ec);
  };
  struct Closer {
    tcp::socket& s;
    ~Closer() {
      beast::error_code ec;
      s.close(ec);
    }
  } closer{socket};
  bool done = false;
  beast::error_code result;
  socket.async_connect(loopback_endpoint("127.0.0.1", port), [&](beast::error_code ec) {
    result = ec;
    done = true;
  });
  if (!finish(io, done, left(), cancel)) throw std::runtime_error("time-out");
  if (result) throw std::runtime_error(result.message());

  http::request<http::empty_body> req{http::verb::get, path, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::user_agent, "ZavirOV");
  req.keep_alive(false);
  done = false;
  http::async_write(socket, req, [&](beast::error_code ec, size_t) {
    result = ec;
    done = true;
  });
  if (!finish(io, done, left(), cancel)) throw std::runtime_error("time-out");
  if (result) throw std::runtime_error(result.message());

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(MAX_HTTP_BODY_BYTES);
  done = false;
  http::async_read(socket, buffer, parser, [&](beast::error_code ec, size_t) {
    result = ec;
    done = true;
  });
  if (!finish(io, done, left(), cancel)) throw std::runtime_error("time-out");
  if (result) throw std::runtime_error(result.message());
  const auto& res = parser.get();
  if (res.result_int() != 200) throw std::runtime_error("HTTP " + std::to_string(res.result_int()));
  auto parsed = parse_json(utf8::sanitize(res.body()));
  if (!parsed) throw std::runtime_error("not JSON");
  return *parsed;
}

BrowserFacilities default_facilities() {
  BrowserFacilities f;
  f.http_json = [](int port, const std::string& path, double timeout) { return _http_json(port, path, timeout); };
  f.connect = open_socket;
  f.spawn = [](const std::vector<std::string>& argv, const std::string& error_file) { return _spawn(argv, error_file); };
  f.free_port = _free_port;
  f.finder = [](const std::string& prefer) { return find_browser(prefer); };
  f.sleep = [](double seconds) { real_sleeper().sleep_for(seconds); };
  f.clock = &system_clock();
  return f;
}

fs::path browser_data_root() {
  if (auto local = env_value("LOCALAPPDATA")) return utf8_path(*local) / "ZavirOV";
  return home_dir() / "AppData" / "Local" / "ZavirOV";
}

// ---- The browser ------------------------------------------------------------

Browser::Browser(BrowserFacilities f, fs::path data_root)
    : facilities(std::move(f)),
      profile_dir(data_root / "browser-profile"),
      state_file(data_root / "browser-state.json"),
      error_file(data_root / "browser-errors.log"),
      deadline(ACTION_BUDGET_SEC, *facilities.clock) {}

Json Browser::read_state() const {
  auto data = read_file(state_file);
  if (!data) return Json::object();
  auto parsed = parse_json(*data);
  if (!parsed || !parsed->is_object()) return Json::object();
  return *parsed;
}

void Browser::write_state(long long pid) const {
  Json state = {{"port", port ? *port : 0}, {"pid", pid}, {"browser", name}};
  write_file_atomic(state_file, dump_json(state));
}

bool Browser::_alive(std::optional<int> on_port) {
  if (!on_port) return false;
  try {
    Json version = facilities.http_json(*on_port, "/json/version", ALIVE_TIMEOUT_SEC);
    return version.is_object() && !text(member(version, "webSocketDebuggerUrl")).empty();
  } catch (...) {
    return false;
  }
}

bool Browser::_is_ours(long long pid) const {
  if (pid <= 0) return false;
  auto facts = platform::process_facts(pid);
  if (!facts || !facts->alive) return false;
  // Our exact profile folder and a DevTools port: another tool's browser
  // with a profile of a similar name is not ours.
  std::string profile_arg = "--user-data-dir=" + path_utf8(profile_dir);
  bool profile = false;
  bool devtools = false;
  for (const auto& arg : facts->argv) {
    if (arg == profile_arg) profile = true;
    if (arg.starts_with("--remote-debugging-port=")) devtools = true;
  }
  return profile && devtools;
}

bool Browser::attach() {
  if (port && _alive(port)) return true;
  Json state = read_state();
  const Json& saved = member(state, "port");
  const Json& pid = member(state, "pid");
  if (saved.is_number_integer() && pid.is_number_integer() && saved.get<long long>() > 0 &&
      saved.get<long long>() <= 65535) {
    int p = static_cast<int>(saved.get<long long>());
    if (_alive(p) && _is_ours(pid.get<long long>())) {
      port = p;
      name = text(member(state, "browser"));
      proc.reset();
      return true;
    }
  }
  port.reset();
  return false;
}

void Browser::terminate_started() {
  if (!proc || proc->pid <= 0) return;
  auto facts = platform::process_facts(proc->pid);
  // A reused id names another program: only the process we started, by its start time.
  if (!facts || !facts->alive) return;
  if (proc->started && (!facts->started || std::fabs(*facts->started - *proc->started) > 1.0)) return;
  platform::processes().end(proc->pid, true);
}

int Browser::ensure_running(const std::string& prefer) {
  if (attach()) return *port;
  auto found = facilities.finder(prefer);
  if (!found) refuse("I couldn't find Chrome or Edge on this PC, so I can't open a browser.");
  std::string shown = display_name(found->first);
  int new_port = facilities.free_port();
  std::error_code ec;
  fs::create_directories(profile_dir, ec);
  if (ec) refuse("I couldn't start " + shown + ": " + ec.message());
  DetachedResult started =
      facilities.spawn(launch_args(found->second, new_port, path_utf8(profile_dir)), path_utf8(error_file));
  if (!started.started) refuse("I couldn't start " + shown + ": " + started.error);
  StartedProcess process{started.pid, std::nullopt};
  if (started.pid > 0) {
    if (auto facts = platform::process_facts(started.pid)) process.started = facts->started;
  }
  const Clock& clock = *facilities.clock;
  double end = clock.monotonic() + std::min(LAUNCH_WAIT_SEC, deadline.left());
  for (;;) {
    if (_alive(new_port)) {
      port = new_port;
      proc = process;
      name = found->first;
      try {
        write_state(started.pid);
      } catch (...) {
      }
      return new_port;
    }
    // A browser that ended before it was ready says why on its error output.
    if (started.pid > 0 && !running(process)) {
      std::string said = error_output_tail(error_file);
      if (!said.empty()) refuse(shown + " closed as soon as it started: " + said);
      refuse(shown + " closed as soon as it started. If a Pelbo browser window is already open, close it and try "
                     "again.");
    }
    if (clock.monotonic() >= end) break;
    facilities.sleep(POLL_STEP_SEC);
  }
  proc = process;
  terminate_started();
  proc.reset();
  refuse(shown + " didn't start in time. If a Pelbo browser window is already open, close it and try again.");
}

std::vector<Json> Browser::pages() {
  if (!port) return {};
  Json listed;
  try {
    listed = facilities.http_json(*port, "/json/list", deadline.timeout(LIST_TIMEOUT_CAP_SEC));
  } catch (...) {
    throw CDPError("I couldn't ask the browser for its tabs.");
  }
  std::vector<Json> kept;
  if (listed.is_array()) {
    for (const auto& target : listed) {
      if (!target.is_object() || member(target, "type") != "page") continue;
      std::string url = text(member(target, "url"));
      if (url.starts_with("devtools://") || url.starts_with("chrome-extension://")) continue;
      kept.push_back(target);
    }
  }
  std::vector<std::string> order;
  auto present = [&kept](const std::string& id) {
    return std::any_of(kept.begin(), kept.end(), [&id](const Json& p) { return text(member(p, "id")) == id; });
  };
  for (const auto& id : _order) {
    if (present(id)) order.push_back(id);
  }
  for (const auto& p : kept) {
    std::string id = text(member(p, "id"));
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  }
  _order = order;
  auto rank = [this](const Json& p) {
    return std::find(_order.begin(), _order.end(), text(member(p, "id"))) - _order.begin();
  };
  std::stable_sort(kept.begin(), kept.end(), [&rank](const Json& a, const Json& b) { return rank(a) < rank(b); });
  return kept;
}

Json Browser::current_page(const Json& tab) {
  std::vector<Json> tabs = pages();
  if (tabs.empty()) refuse("The Pelbo browser has no open tab. Use open with a web address first.");
  if (_tab_given(tab)) {
    auto n = ui_safety::_int(tab);
    if (!n || *n < 1 || *n > static_cast<long long>(tabs.size())) {
      refuse("There is no tab " + _tab_text(tab) + ": the browser has " + std::to_string(tabs.size()) + " (see tabs).");
    }
    const Json& page = tabs[static_cast<size_t>(*n - 1)];
    active_id = text(member(page, "id"));
    return page;
  }
  for (const auto& page : tabs) {
    if (!active_id.empty() && text(member(page, "id")) == active_id) return page;
  }
  active_id = text(member(tabs.front(), "id"));
  return tabs.front();
}

std::optional<Json> Browser::page_by_id(const std::string& target_id) {
  for (auto& page : pages()) {
    if (text(member(page, "id")) == target_id) return page;
  }
  return std::nullopt;
}

std::string Browser::_checked_ws(const std::string& url) const {
  auto to = parse_ws(url);
  if (!to || !is_local_host(to->host) || (port && to->port != *port)) throw CDPError(LOCAL_ONLY);
  return url;
}

std::unique_ptr<CDPClient> Browser::tab_client(const Json& page) {
  std::string ws = text(member(page, "webSocketDebuggerUrl"));
  if (ws.empty()) throw CDPError("That tab can't be controlled (another tool may already be attached to it).");
  return std::make_unique<CDPClient>(_checked_ws(ws), deadline.timeout(CALL_TIMEOUT_SEC), facilities.connect);
}

std::unique_ptr<CDPClient> Browser::browser_client() {
  std::string ws;
  try {
    if (port) {
      const Json version = facilities.http_json(*port, "/json/version", VERSION_TIMEOUT_SEC);
      ws = text(member(version, "webSocketDebuggerUrl"));
    }
  } catch (...) {
  }
  if (ws.empty()) throw CDPError("I couldn't reach the browser.");
  return std::make_unique<CDPClient>(_checked_ws(ws), deadline.timeout(CALL_TIMEOUT_SEC), facilities.connect);
}

void Browser::shutdown() {
  attach();
  try {
    auto client = browser_client();
    client->call("Browser.close", Json::object(), 3.0);
  } catch (...) {
  }
  bool alive = true;
  for (int i = 0; i < SHUTDOWN_STEPS; ++i) {
    alive = _alive(port);
    if (!alive) break;
    facilities.sleep(POLL_STEP_SEC);
  }
  if (alive && port) {
    if (proc) {
      terminate_started();
    } else {
      const Json state = read_state();
      const Json& pid = member(state, "pid");
      if (pid.is_number_integer() && _is_ours(pid.get<long long>()))
        platform::processes().end(pid.get<long long>(), true);
    }
  }
  forget();
  std::error_code ec;
  fs::remove(state_file, ec);
}

void Browser::forget() {
  port.reset();
  proc.reset();
  active_id.clear();
  _order.clear();
}

bool Browser::closed() {
  if (!port) return false;
  if (proc && proc->pid > 0) return !running(*proc);
  Json state = read_state();
  const Json& pid = member(state, "pid");
  if (pid.is_number_integer() && pid.get<long long>() > 0) return !running({pid.get<long long>(), std::nullopt});
  return !_alive(port);
}

namespace {
std::unique_ptr<Browser>& browser_slot() {
  static std::unique_ptr<Browser> slot;
  return slot;
}
}  // namespace

Browser& get_browser() {
  auto& slot = browser_slot();
  if (!slot) slot = std::make_unique<Browser>();
  return *slot;
}

void set_browser(std::unique_ptr<Browser> browser) { browser_slot() = std::move(browser); }

}  // namespace pelbo::browser_control
