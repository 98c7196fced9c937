#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "platform/processes.h"
#include "skills/browser_actions.h"
#include "skills/browser_session.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::browser_control;
using pelbo::testing::FakeClock;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;

namespace {

// The browser's answers come from tables; nothing is started.
struct FakeFacilities {
  FakeClock clock;
  // Path to answer; a missing path fails like a closed port.
  std::map<std::string, Json> answers;
  int spawns = 0;

  BrowserFacilities make() {
    BrowserFacilities f;
    f.http_json = [this](int, const std::string& path, double) {
      auto it = answers.find(path);
      if (it == answers.end()) throw std::runtime_error("connection refused");
      return it->second;
    };
    f.connect = [](const std::string&, double) -> std::unique_ptr<CdpSocket> { throw CDPError("no sockets here"); };
    f.spawn = [this](const std::vector<std::string>&, const std::string&) {
      ++spawns;
      return DetachedResult{false, 0, "not here"};
    };
    f.free_port = [] { return 9; };
    f.finder = [](const std::string&) { return std::optional<FoundBrowser>(); };
    f.sleep = [this](double s) { clock.advance(s); };
    f.clock = &clock;
    return f;
  }
};

Json target(const std::string& id, const std::string& url = "https://example.com/", const std::string& type = "page") {
  return {{"id", id}, {"type", type}, {"url", url}, {"title", id}, {"webSocketDebuggerUrl", "ws://127.0.0.1:9/devtools/page/" + id}};
}

std::string refusal_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ui_safety::Refused& r) {
    return r.what();
  } catch (const CDPError& e) {
    return std::string("cdp: ") + e.what();
  }
  return "no refusal";
}

Json act(const Json& payload) { return pelbo::browser_control::browser_control(payload); }

std::vector<std::string> ids(const std::vector<Json>& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(text(p["id"]));
  return out;
}

}  // namespace

TEST(BrowserSession, TabNumbersStayWhileTheBrowserListsNewTabsFirst) {
  FakeFacilities fake;
  TempDir dir;
  Browser browser(fake.make(), dir.path());
  EXPECT_TRUE(browser.pages().empty());  // no port yet
  browser.port = 9;
  fake.answers["/json/list"] = Json::array({target("A"), target("B")});
  EXPECT_EQ(ids(browser.pages()), (std::vector<std::string>{"A", "B"}));
  // A new tab listed first, a DevTools page, an extension page, a worker and a new-tab page.
  fake.answers["/json/list"] =
      Json::array({target("C"), target("D", "devtools://devtools/x"), target("E", "chrome-extension://abc/x"),
                   target("F", "https://example.com/", "service_worker"), "junk", target("B"),
                   target("G", "chrome://newtab/"), target("A")});
  EXPECT_EQ(ids(browser.pages()), (std::vector<std::string>{"A", "B", "C", "G"}));
  // A closed tab moves the later ones up.
  fake.answers["/json/list"] = Json::array({target("C"), target("B"), target("G")});
  EXPECT_EQ(ids(browser.pages()), (std::vector<std::string>{"B", "C", "G"}));

  // Tab numbers as the payload sends them.
  EXPECT_EQ(text(browser.current_page("2")["id"]), "C");
  EXPECT_EQ(browser.active_id, "C");
  EXPECT_EQ(text(browser.current_page(2.7)["id"]), "C");
  EXPECT_EQ(text(browser.current_page(nullptr)["id"]), "C");  // the active one
  for (const auto& [tab, shown] : std::vector<std::pair<Json, std::string>>{{0, "0"}, {"abc", "abc"}, {4, "4"}, {-1, "-1"}})
    EXPECT_EQ(refusal_of([&] { browser.current_page(tab); }),
              "There is no tab " + shown + ": the browser has 3 (see tabs).");
  fake.answers["/json/list"] = Json::array();
  EXPECT_EQ(refusal_of([&] { browser.current_page(""); }),
            "The Pelbo browser has no open tab. Use open with a web address first.");
  fake.answers.erase("/json/list");
  EXPECT_EQ(refusal_of([&] { browser.pages(); }), "cdp: I couldn't ask the browser for its tabs.");
}

TEST(BrowserSession, BudgetAndLocalOnlyAddresses) {
  FakeClock clock;
  Deadline d(17.0, clock);
  EXPECT_DOUBLE_EQ(d.timeout(), 15.0);
  EXPECT_DOUBLE_EQ(d.timeout(5.0), 5.0);
  clock.advance(16.6);
  EXPECT_NEAR(d.left(), 0.4, 1e-9);
  EXPECT_DOUBLE_EQ(d.timeout(), 0.5);  // never below half a second
  clock.advance(5);
  EXPECT_DOUBLE_EQ(d.left(), 0.0);

  FakeFacilities fake;
  TempDir dir;
  int connects = 0;
  BrowserFacilities f = fake.make();
  f.connect = [&connects](const std::string&, double) -> std::unique_ptr<CdpSocket> {
    ++connects;
    throw CDPError("connected");
  };
  Browser browser(f, dir.path());
  browser.port = 9222;
  const std::string local = "The browser's control address isn't on this PC, so I won't connect to it.";
  for (const char* url : {"wss://127.0.0.1:9222/devtools/page/A", "ws://10.0.0.5:9222/devtools/page/A",
                          "ws://127.0.0.1:9333/devtools/page/A", "ws://[::ffff:127.0.0.1]:9222/x", "ws://evil.com:9222/",
                          "http://127.0.0.1:9222/", "not an address", "ws://u@127.0.0.1:9222/"}) {
    EXPECT_EQ(refusal_of([&] { browser.tab_client({{"webSocketDebuggerUrl", url}}); }), "cdp: " + local) << url;
  }
  EXPECT_EQ(connects, 0);
  for (const char* url : {"ws://127.0.0.1:9222/devtools/page/A", "ws://localhost:9222/x", "ws://[::1]:9222/x"})
    EXPECT_EQ(refusal_of([&] { browser.tab_client({{"webSocketDebuggerUrl", url}}); }), "cdp: connected") << url;
  EXPECT_EQ(refusal_of([&] { browser.tab_client({{"id", "A"}}); }),
            "cdp: That tab can't be controlled (another tool may already be attached to it).");
  EXPECT_EQ(refusal_of([&] { browser.browser_client(); }), "cdp: I couldn't reach the browser.");
  // The default opener refuses a remote host too, before dialling.
  EXPECT_EQ(refusal_of([] { open_socket("ws://192.0.2.1:9222/x", 1.0); }), "cdp: " + local);
}

TEST(BrowserSession, CommandsOverAScriptedPeer) {
  TestHub peer;
  // Each command is answered after an event, a stray answer and a non-JSON frame.
  peer.on_frame([&peer](const Json& frame) {
    if (!frame.is_object()) return;
    Json id = frame["id"];
    std::string method = text(frame["method"]);
    if (method == "Silent.wait") return;
    peer.send({{"method", "Page.loadEventFired"}, {"params", Json::object()}});
    peer.send({{"id", id.get<long long>() + 100}, {"result", {{"stray", true}}}});
    peer.send_raw("not json");
    if (method == "Empty.error") {
      peer.send({{"id", id}, {"error", {{"code", -32000}, {"message", ""}}}});
    } else if (method == "Long.error") {
      peer.send({{"id", id}, {"error", std::string(300, 'x')}});
    } else if (method == "No.result") {
      peer.send({{"id", id}});
    } else {
      peer.send({{"id", id}, {"result", {{"echo", frame["params"]}, {"id", id}}}});
    }
  });
  std::string url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/devtools/page/A";
  CDPClient client(url, 5.0);
  EXPECT_EQ(client.call("Runtime.evaluate", {{"expression", "1"}}),
            Json({{"echo", {{"expression", "1"}}}, {"id", 1}}));
  EXPECT_EQ(client.call("Page.getLayoutMetrics"), Json({{"echo", Json::object()}, {"id", 2}}));
  EXPECT_EQ(refusal_of([&] { client.call("Empty.error"); }), "cdp: Empty.error failed.");
  EXPECT_EQ(refusal_of([&] { client.call("Long.error"); }), "cdp: " + std::string(200, 'x'));
  EXPECT_EQ(client.call("No.result"), Json::object());
  // With 0.4 s left in the budget a tab socket still gets half a second,
  // and its time-out reports 0 whole seconds.
  FakeFacilities fake;
  TempDir dir;
  BrowserFacilities f = fake.make();
  f.connect = open_socket;
  Browser browser(f, dir.path());
  browser.port = peer.port();
  fake.clock.advance(ACTION_BUDGET_SEC - 0.4);
  auto tab = browser.tab_client({{"webSocketDebuggerUrl", url}});
  EXPECT_DOUBLE_EQ(tab->timeout, 0.5);
  EXPECT_EQ(refusal_of([&] { tab->call("Silent.wait"); }), "cdp: The browser didn't answer in 0 seconds (Silent.wait).");
  tab.reset();
  auto frames = peer.frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0], Json({{"id", 1}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "1"}}}}));
  EXPECT_EQ(frames[1], Json({{"id", 2}, {"method", "Page.getLayoutMetrics"}, {"params", Json::object()}}));
  EXPECT_EQ(peer.handshake_targets(), (std::vector<std::string>{"/devtools/page/A", "/devtools/page/A"}));

  // A peer that refuses the handshake, and a closed port.
  peer.set_refusal(403);
  EXPECT_EQ(refusal_of([&] { CDPClient again(url, 2.0); }).rfind("cdp: I couldn't connect to the browser (", 0), 0u);
}

TEST(BrowserSession, FindsTheProgramInTheFixedFoldersThenOnThePath) {
  std::vector<std::string> files;
  std::vector<std::string> on_path;
  auto find = [&](const std::string& prefer, std::optional<std::string> pf, std::optional<std::string> pf86,
                  std::optional<std::string> local) {
    auto is_file = [&](const std::string& p) { return std::find(files.begin(), files.end(), p) != files.end(); };
    auto path = [&](const std::string& n) -> std::optional<std::string> {
      if (std::find(on_path.begin(), on_path.end(), n) == on_path.end()) return std::nullopt;
      return "/usr/bin/" + n;
    };
    auto found = find_browser_in(prefer, pf, pf86, local, is_file, path);
    return found ? found->first + " " + found->second : std::string("none");
  };
  EXPECT_EQ(find("", std::nullopt, std::nullopt, std::nullopt), "none");
  files = {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
           "C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe"};
  EXPECT_EQ(find("", std::nullopt, std::nullopt, "C:\\Users\\me\\AppData\\Local"),
            "chrome C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(find(" MSEdge ", std::nullopt, std::nullopt, "C:\\Users\\me\\AppData\\Local"),
            "edge C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  // LOCALAPPDATA left out when empty: Chrome is not found there.
  EXPECT_EQ(find("chrome", std::nullopt, std::nullopt, ""),
            "edge C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  files = {"D:\\Apps\\Google\\Chrome\\Application\\chrome.exe"};
  EXPECT_EQ(find("", "D:\\Apps\\", std::nullopt, std::nullopt), "chrome D:\\Apps\\Google\\Chrome\\Application\\chrome.exe");
  files.clear();
  on_path = {"msedge.exe", "chromium"};
  EXPECT_EQ(find("", std::nullopt, std::nullopt, std::nullopt), "chrome /usr/bin/chromium");
  EXPECT_EQ(find("edge", std::nullopt, std::nullopt, std::nullopt), "edge /usr/bin/msedge.exe");
  on_path = {"microsoft-edge"};
  EXPECT_EQ(find("", std::nullopt, std::nullopt, std::nullopt), "edge /usr/bin/microsoft-edge");

  std::vector<std::string> args = {"chrome.exe", "--remote-debugging-port=9222", "--remote-debugging-address=127.0.0.1",
                                   "--user-data-dir=C:\\p", "--no-first-run", "--no-default-browser-check", "about:blank"};
  EXPECT_EQ(launch_args("chrome.exe", 9222, "C:\\p", false), args);
  // For the superuser on Linux, whom Chromium's sandbox refuses.
  args.insert(args.end() - 1, "--no-sandbox");
  EXPECT_EQ(launch_args("chrome.exe", 9222, "C:\\p", true), args);
#ifdef _WIN32
  EXPECT_FALSE(sandbox_refuses_this_user());
#endif
  EXPECT_GT(_free_port(), 0);
}

TEST(BrowserSession, ScriptsTakeTheirArgumentsAsJsonLiterals) {
  std::string s = _script("find", "return a0;", Json::array({"');alert(1)//\n", true}));
  EXPECT_TRUE(s.starts_with("/*pelbo:find*/(function(a0,a1){"));
  EXPECT_TRUE(s.ends_with("\nreturn a0;\n})(\"');alert(1)//\\n\",true)"));
  for (const char* url : {"", "about:blank", "ABOUT:BLANK", "chrome://newtab/", "edge://newtab/", "chrome://new-tab-page/"})
    EXPECT_TRUE(_blank(url)) << url;
  for (const char* url : {"https://example.com/", "about:blank#x", "chrome://settings"}) EXPECT_FALSE(_blank(url)) << url;
}

TEST(BrowserSession, AStateFileNamingAnotherProgramIsNotTrusted) {
  TempDir dir;
  FakeFacilities fake;
  fake.answers["/json/version"] = {{"webSocketDebuggerUrl", "ws://127.0.0.1:9/devtools/browser/x"}};
  DetachedOptions options;
  options.argv = {"sleep", "30"};
  auto sleeper = process_runner().start_detached(options);
  ASSERT_TRUE(sleeper.started) << sleeper.error;
  Browser browser(fake.make(), dir.path());
  for (const Json& state : {Json{{"port", 9}, {"pid", sleeper.pid}, {"browser", "chrome"}},
                            Json{{"port", "9"}, {"pid", sleeper.pid}, {"browser", "chrome"}},
                            Json{{"port", 9 + 65536LL * 65536}, {"pid", sleeper.pid}}, Json("[1]"),
                            Json("not json")}) {
    write_file_atomic(browser.state_file, state.is_string() ? state.get<std::string>() : dump_json(state));
    EXPECT_FALSE(browser.attach()) << dump_json(state);
    EXPECT_FALSE(browser.port);
  }
  write_file_atomic(browser.state_file, dump_json(Json{{"port", 9}, {"pid", sleeper.pid}, {"browser", "chrome"}}));
  // The version endpoint answers on the state's port but the pid is not our browser.
  browser.port = 9;
  browser.shutdown();
  auto facts = platform::process_facts(sleeper.pid);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->alive);
  EXPECT_FALSE(std::filesystem::exists(browser.state_file));
  EXPECT_FALSE(browser.port);
  platform::processes().end(sleeper.pid, true);
  // Without a program to start, open refuses in the user's words.
  EXPECT_EQ(refusal_of([&] { browser.ensure_running(""); }),
            "I couldn't find Chrome or Edge on this PC, so I can't open a browser.");
}

TEST(BrowserActions, RateLimitAndBusyLockOnAFakeClock) {
  TempDir dir;
  FakeFacilities fake;
  set_browser(std::make_unique<Browser>(fake.make(), dir.path()));
  FakeClock clock;
  auto saved = std::move(LIMITER);
  LIMITER = std::make_unique<ui_safety::RateLimiter>(RATE_LIMIT, RATE_WINDOW_SEC, clock);
  EXPECT_EQ(act({{"action", "Dance"}}),
            Json({{"success", false},
                  {"error", "Unknown browser action 'dance'. Use one of: open, read, click, fill, screenshot, tabs, close."}}));
  for (int i = 0; i < 30; ++i) {
    clock.advance(0.5);
    EXPECT_EQ(act({{"action", " TABS "}}),
              Json({{"success", true}, {"message", "The Pelbo browser isn't open."}, {"tabs", Json::array()}, {"count", 0}}));
    act({{"action", "nope"}});  // costs no rate
  }
  Json limited = act({{"action", "read"}});
  EXPECT_EQ(limited["rate_limited"], true);
  EXPECT_EQ(limited["error"],
            "That's a lot of browser actions for one minute (the limit is 30). Wait about 46 seconds and try again.");
  clock.advance(46);
  EXPECT_EQ(act({{"action", "read"}})["error"],
            "The Pelbo browser isn't open yet. Use open with a web address first.");

  // A second action waits for the lock, then gets the busy answer.
  {
    std::lock_guard held(_action_lock);
    double wait = lock_wait_sec.exchange(0.0);
    EXPECT_EQ(act({{"action", "tabs"}}),
              Json({{"success", false}, {"error", "I'm still busy with the previous browser action. Try again in a moment."}}));
    lock_wait_sec = wait;
  }
  EXPECT_DOUBLE_EQ(lock_wait_sec.load(), 19.0);
  // Payload checks that refuse before the browser is needed.
  clock.advance(61);
  EXPECT_EQ(act("not an object")["error"], std::string("Unknown browser action ''. Use one of: open, read, click, fill, screenshot, tabs, close."));
  EXPECT_EQ(act({{"action", "open"}, {"url", "https://www.paypal.com/signin"}}),
            Json({{"success", false},
                  {"error", "That address looks like a banking or payment page. I don't open those: please open it yourself."},
                  {"blocked", true},
                  {"reason", "a banking or payment page"}}));
  EXPECT_EQ(act({{"action", "open"}, {"url", "http://169.254.169.254/latest"}})["error"],
            "That address is a link-local or metadata address, not a website, so I won't open it.");
  EXPECT_EQ(act({{"action", "open"}, {"url", "example.com"}})["error"],
            "I couldn't find Chrome or Edge on this PC, so I can't open a browser.");
  LIMITER = std::move(saved);
  set_browser(nullptr);
}

namespace {

bool alive(long long pid) {
  auto facts = platform::process_facts(pid);
  return facts && facts->alive;
}

// Waits (real time, briefly) for a killed process to go.
bool ends(long long pid) {
  for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !alive(pid);
}

}  // namespace

TEST(BrowserSession, OnlyTheProcessThisRunStartedIsTerminated) {
  TempDir dir;
  FakeFacilities fake;
  BrowserFacilities f = fake.make();
  f.finder = [](const std::string&) { return std::optional<FoundBrowser>(FoundBrowser{"edge", "sleep"}); };
  long long started_pid = 0;
  f.spawn = [&started_pid](const std::vector<std::string>&, const std::string&) {
    DetachedOptions options;
    options.argv = {"sleep", "30"};
    auto r = process_runner().start_detached(options);
    started_pid = r.pid;
    return r;
  };
  Browser browser(f, dir.path());
  // A start that never answers is ended and refused, after 10 s on the fake clock.
  EXPECT_EQ(refusal_of([&] { browser.ensure_running("edge"); }),
            "Edge didn't start in time. If a Pelbo browser window is already open, close it and try again.");
  EXPECT_NEAR(fake.clock.monotonic(), 1010.0, 0.3);
  EXPECT_TRUE(ends(started_pid));
  EXPECT_FALSE(browser.port);
  EXPECT_FALSE(std::filesystem::exists(browser.state_file));

  // A browser that ignores the close command is ended; a pid whose start
  // time differs from the one recorded belongs to another program.
  fake.answers["/json/version"] = {{"webSocketDebuggerUrl", "ws://127.0.0.1:9/devtools/browser/x"}};
  auto start = [&] {
    DetachedOptions options;
    options.argv = {"sleep", "30"};
    auto r = process_runner().start_detached(options);
    EXPECT_TRUE(r.started);
    return StartedProcess{r.pid, platform::process_facts(r.pid)->started};
  };
  StartedProcess other = start();
  browser.port = 9;
  browser.proc = StartedProcess{other.pid, *other.started - 100};
  browser.shutdown();
  EXPECT_TRUE(alive(other.pid));
  platform::processes().end(other.pid, true);

  StartedProcess ours = start();
  browser.port = 9;
  browser.proc = ours;
  browser.active_id = "A";
  browser._order = {"A"};
  browser.shutdown();
  EXPECT_TRUE(ends(ours.pid));
  EXPECT_FALSE(browser.port);
  EXPECT_FALSE(browser.proc);
  EXPECT_TRUE(browser.active_id.empty());
  EXPECT_TRUE(browser._order.empty());
}

// A browser that ends before it is ready: the answer comes at once and
// gives the reason from its error output, without the log prefix.
TEST(BrowserSession, ABrowserThatEndsAtOnceSaysWhy) {
  TempDir dir;
  FakeFacilities fake;
  BrowserFacilities f = fake.make();
  auto program = dir.write("chrome",
                           "#!/bin/sh\n"
                           "echo '[4711:4711:1227/101500.000000:ERROR:zygote_host_impl_linux.cc(100)] Running as root "
                           "without --no-sandbox is not supported. See https://crbug.com/638180.' >&2\n"
                           "exit 1\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  f.finder = [&program](const std::string&) { return std::optional<FoundBrowser>(FoundBrowser{"chrome", path_utf8(program)}); };
  f.spawn = [](const std::vector<std::string>& argv, const std::string& error_file) { return _spawn(argv, error_file); };
  // Each poll waits a little real time for the program to end.
  f.sleep = [&fake](double s) {
    fake.clock.advance(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  Browser browser(f, dir.path());
  EXPECT_EQ(refusal_of([&] { browser.ensure_running(""); }),
            "Chrome closed as soon as it started: Running as root without --no-sandbox is not supported. See "
            "https://crbug.com/638180.");
  EXPECT_LT(fake.clock.monotonic(), 1005.0);  // well before the 10 s wait for a start
  EXPECT_FALSE(browser.port);

  // Without a word on its error output.
  dir.write("chrome", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(refusal_of([&] { browser.ensure_running(""); }),
            "Chrome closed as soon as it started. If a Pelbo browser window is already open, close it and try again.");
}
