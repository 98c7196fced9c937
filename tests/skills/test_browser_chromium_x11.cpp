// Browser control against a real Chromium, started as the product starts
// it, with the pages served by the test hub on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "base/base64.h"
#include "base/files.h"
#include "base/process.h"
#include "imaging/codec.h"
#include "platform/processes.h"
#include "skills/browser_actions.h"
#include "skills/browser_session.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::browser_control;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;

namespace {

std::string html(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

const char* const FORM_PAGE = R"HTML(
<label for=email>Email</label><input id=email>
<label for=pw>Password</label><input id=pw type=password>
<input id=dots style="-webkit-text-security: disc">
<input id=card autocomplete=cc-number>
<input id=code autocomplete=one-time-code>
<input id=o name=otp>
<label for=fruit>Fruit</label><select id=fruit>
  <option value=a1>Apple pie</option><option value=ban>Banana</option><option value=cher>Cherry</option>
  <option value=k>Kiwi</option><option value=l>Lemon</option><option value=m>Mango</option>
  <option value=n>Nectarine</option><option value=o>Orange</option><option value=p>Peach</option>
  <option value=q>Quince</option><option value=r>Raspberry</option><option value=s>Strawberry</option>
  <option value=t>Tangerine</option><option value=u>Ugli</option><option value=v>Vanilla</option>
  <option value=w>Watermelon</option><option value=x>Xigua</option>
</select>
<label for=mover>Mover</label><input id=mover onfocus="document.getElementById('email').focus()">
)HTML";

const char* const CLICK_PAGE = R"HTML(
<button id=google onclick="document.title='Google'">Sign in with Google</button>
<button id=exact onclick="document.title='Signed in'">Sign in</button>
<button id=under style="position:absolute;top:300px;left:10px">Hidden one</button>
<div style="position:absolute;top:280px;left:0;width:400px;height:80px;background:#333"></div>
<a id=nobox href="#" style="display:contents" onclick="document.title='Fallback'"></a>
<button id=send onclick="document.title='Sent'">Send</button>
<a id=zip href="/files/tool.zip">Get the tool</a>
<a id=devtools href="http://[::ffff:127.0.0.1]:DEVTOOLS/json/list">Tabs</a>
)HTML";

// The browser as the product starts it: its own program finder, start
// arguments and process start. It is a normal window, here on the test's X
// display.
struct ChromiumFixture {
  TempDir dir;
  TestHub pages;
  std::unique_ptr<Browser> owned;
  Browser* browser = nullptr;
  int stalling_port = 0;  // where the slow page's picture comes from
  // Called before each of the browser's waits (launch, load, shutdown).
  std::function<void()> on_sleep;

  BrowserFacilities facilities() {
    BrowserFacilities f = default_facilities();
    f.sleep = [this, real = f.sleep](double seconds) {
      if (on_sleep) on_sleep();
      real(seconds);
    };
    return f;
  }
};

std::string page_url(const TestHub& hub, const std::string& path) { return hub.http_url() + path; }

class BrowserChromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!find_program("chromium")) return;
    fx = new ChromiumFixture();
    fx->pages.set_rest_handler([](const RecordedRequest& req) {
      RestAnswer a;
      a.content_type = "text/html; charset=utf-8";
      const std::string& t = req.target;
      if (t == "/form") a.body = html("Sign-up form", FORM_PAGE);
      else if (t == "/click") {
        std::string body = CLICK_PAGE;
        body.replace(body.find("DEVTOOLS"), 8, std::to_string(fx->browser->port.value_or(0)));
        a.body = html("Click page", body);
      } else if (t == "/confirm") a.body = html("Are you sure you want to delete this?", "<button>OK</button>");
      else if (t == "/chat") a.body = html("Inbox - Mail", "<textarea id=msg></textarea><button>Send</button>");
      else if (t == "/long") a.body = html("Long page", "<p style=\"word-break:break-all\">" + std::string(40000, 'a') + "</p>");
      else if (t == "/slow")
        a.body = html("Slow page", "<img src=\"http://127.0.0.1:" + std::to_string(fx->stalling_port) + "/picture.png\">");
      else if (t == "/redirect") {
        a.status = 302;
        a.headers["Location"] = "/landing";
        a.body = "";
      } else if (t == "/landing") a.body = html("Online Banking \u2013 Checkout", "<p>Your balance</p>");
      else a.body = html("Plain", "<p>Hello</p>");
      return a;
    });
    fx->owned = std::make_unique<Browser>(fx->facilities(), fx->dir.path());
    fx->browser = fx->owned.get();
    set_browser(std::move(fx->owned));
  }
  static void TearDownTestSuite() {
    if (!fx) return;
    pelbo::browser_control::browser_control({{"action", "close"}});
    set_browser(nullptr);
    LIMITER = std::make_unique<ui_safety::RateLimiter>(RATE_LIMIT, RATE_WINDOW_SEC);
    delete fx;
    fx = nullptr;
  }
  void SetUp() override {
    PELBO_REQUIRE_DISPLAY();
    PELBO_REQUIRE(fx != nullptr, "Chromium (the chromium package)");
    LIMITER = std::make_unique<ui_safety::RateLimiter>(1000, RATE_WINDOW_SEC);
  }
  static Json act(Json payload) { return pelbo::browser_control::browser_control(payload); }
  static Json open(const std::string& path) { return act({{"action", "open"}, {"url", page_url(fx->pages, path)}}); }
  static ChromiumFixture* fx;
};
ChromiumFixture* BrowserChromium::fx = nullptr;

}  // namespace

TEST_F(BrowserChromium, SessionTabsFillClickReadScreenshotAndClose) {
  Json opened = open("/form");
  ASSERT_EQ(opened["success"], true) << dump_json(opened);
  EXPECT_EQ(opened["message"], "Opened 'Sign-up form' in the Pelbo browser.");
  EXPECT_EQ(opened["tab"], 1);
  Json tabs = act({{"action", "tabs"}});
  EXPECT_EQ(tabs["count"], 1);  // the blank tab was navigated

  // Fill.
  Json filled = act({{"action", "fill"}, {"selector", "label=Email"}, {"text", "h\u00e9llo \U0001F44D"}});
  EXPECT_EQ(filled, Json({{"success", true},
                          {"message", "Filled in 7 characters into 'Email' on 'Sign-up form'. I did not press Enter."},
                          {"control", "Email"},
                          {"characters", 7}}));
  auto tab = fx->browser->tab_client(fx->browser->current_page());
  EXPECT_EQ(evaluate(*tab, "document.getElementById('email').value"), "h\u00e9llo \U0001F44D");
  for (const char* sel : {"#pw", "#dots", "#card", "#code", "#o"}) {
    Json r = act({{"action", "fill"}, {"selector", sel}, {"text", "x"}});
    EXPECT_EQ(r["error"], "I never fill in password, card, CVV, PIN or one-time-code fields. Please type that yourself.")
        << sel;
    EXPECT_EQ(r["sensitive"], true) << sel;
  }
  Json card = act({{"action", "fill"}, {"selector", "#nothing-here"}, {"text", "4111 1111 1111 1111"}});
  EXPECT_EQ(card["error"],
            "That text looks like a payment card number. I never enter card details: please type them yourself.");
  EXPECT_EQ(act({{"action", "fill"}, {"selector", "label=Fruit"}, {"text", "cherry"}})["message"],
            "Chose 'Cherry' in 'Fruit'.");
  EXPECT_EQ(act({{"action", "fill"}, {"selector", "#fruit"}, {"text", "BAN"}})["message"], "Chose 'Banana' in 'Fruit'.");
  EXPECT_EQ(act({{"action", "fill"}, {"selector", "#fruit"}, {"text", "pie"}})["message"], "Chose 'Apple pie' in 'Fruit'.");
  EXPECT_EQ(evaluate(*tab, "document.getElementById('fruit').value"), "a1");
  EXPECT_EQ(act({{"action", "fill"}, {"selector", "#fruit"}, {"text", "durian"}})["error"],
            "That dropdown has no option 'durian'. It has: Apple pie; Banana; Cherry; Kiwi; Lemon; Mango; Nectarine; "
            "Orange; Peach; Quince; Raspberry; Strawberry; Tangerine; Ugli; Vanilla.");
  Json moved = act({{"action", "fill"}, {"selector", "#mover"}, {"text", "typed"}});
  EXPECT_EQ(moved["error"],
            "The page moved the cursor to a different field after I picked this one, so I typed nothing. Please fill "
            "that in yourself.");
  EXPECT_EQ(evaluate(*tab, "document.getElementById('mover').value + '|' + document.getElementById('email').value"),
            "|h\u00e9llo \U0001F44D");
  EXPECT_EQ(act({{"action", "fill"}, {"selector", "label=Email"}, {"text", ""}})["message"],
            "Filled in nothing (cleared it) into 'Email' on 'Sign-up form'. I did not press Enter.");
  EXPECT_EQ(evaluate(*tab, "document.getElementById('email').value"), "");
  tab.reset();

  // A second open adds a tab, numbered after the first.
  Json second = open("/click");
  EXPECT_EQ(second["tab"], 2) << dump_json(second);
  tabs = act({{"action", "tabs"}});
  ASSERT_EQ(tabs["count"], 2);
  EXPECT_EQ(tabs["tabs"][0]["title"], "Sign-up form");
  EXPECT_EQ(tabs["tabs"][1]["active"], true);

  // Click.
  Json clicked = act({{"action", "click"}, {"selector", "text=Sign in"}});
  EXPECT_EQ(clicked["message"], "Clicked 'Sign in' on 'Signed in'.") << dump_json(clicked);
  EXPECT_EQ(act({{"action", "click"}, {"selector", "#under"}})["error"],
            "'Hidden one' is covered by something else on the page (a pop-up or banner?). Close that first.");
  EXPECT_EQ(act({{"action", "click"}, {"selector", "#nobox"}})["message"], "Clicked 'nobox' on 'Fallback'.");
  Json risky = act({{"action", "click"}, {"selector", "#send"}});
  EXPECT_EQ(risky["ask"], "Click 'Send' on 'Fallback'? That looks like something that can't be undone.");
  EXPECT_EQ(act({{"action", "click"}, {"selector", "#send"}, {"allow_risky", true}})["message"],
            "Clicked 'Send' on 'Sent'.");
  Json zip = act({{"action", "click"}, {"selector", "text=Get the tool"}});
  EXPECT_EQ(zip["needs_confirmation"], true);
  EXPECT_EQ(zip["ask"], "Click 'Get the tool' on 'Sent'? That link downloads a file (a program, installer or archive).");
  Json devtools = act({{"action", "click"}, {"selector", "#devtools"}});
  EXPECT_EQ(devtools["error"], "That link goes to this browser's own control port. I won't follow it: please open it yourself.");
  EXPECT_EQ(act({{"action", "click"}, {"selector", "button:nth("}})["error"],
            "'button:nth(' isn't a valid selector. Use CSS, text=Button label or label=Field label.");

  Json confirm = open("/confirm");
  Json ok = act({{"action", "click"}, {"selector", "text=OK"}});
  EXPECT_EQ(ok["ask"], "Click 'OK' on 'Are you sure you want to delete this?'? That page asks about something that can't be undone.");
  open("/chat");
  Json send = act({{"action", "click"}, {"selector", "text=Send"}, {"allow_risky", true}});
  EXPECT_EQ(send["error"], "I never press 'Send' on a chat or mail site: I can draft the text, but you tap Send yourself.");
  EXPECT_EQ(send["chat_send"], true);

  // Read.
  open("/long");
  Json long_read = act({{"action", "read"}});
  EXPECT_EQ(long_read["truncated"], true);
  EXPECT_EQ(text(long_read["text"]).size(), 6000u);
  EXPECT_EQ(long_read["message"], "Read 6000 characters from 'Long page' (there is more).");
  EXPECT_EQ(long_read["note"], NOTE);
  EXPECT_EQ(act({{"action", "read"}, {"selector", "p["}})["error"],
            "'p[' isn't a valid selector. Use CSS, text=Button label or label=Field label.");
  EXPECT_EQ(act({{"action", "read"}, {"selector", "#missing"}})["error"],
            "I couldn't find anything matching '#missing' on the page.");

  // Screenshot: a 1920x1080 view comes back 1280x720. The window is sized
  // so that its view, below the window's own bars, is 1920x1080.
  open("/plain");  // a page without scroll bars
  {
    Json page = fx->browser->current_page();
    auto tab = fx->browser->tab_client(page);
    double bars = num(evaluate(*tab, "outerHeight - innerHeight")).value_or(0);
    auto client = fx->browser->browser_client();
    Json window = client->call("Browser.getWindowForTarget", {{"targetId", page["id"]}});
    client->call("Browser.setWindowBounds",
                 {{"windowId", window["windowId"]}, {"bounds", {{"width", 1920}, {"height", 1080 + bars}}}});
    ASSERT_EQ(evaluate(*tab, "innerWidth + 'x' + innerHeight"), "1920x1080");
  }
  Json shot = act({{"action", "screenshot"}});
  ASSERT_EQ(shot["success"], true) << dump_json(shot).substr(0, 300);
  EXPECT_EQ(shot["width"], 1280);
  EXPECT_EQ(shot["height"], 720);
  auto jpeg = base64_decode(text(shot["image_base64"]));
  ASSERT_TRUE(jpeg);
  auto image = decode_jpeg(*jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1280);
  EXPECT_EQ(image->height, 720);
  if (const char* keep = std::getenv("PELBO_KEEP_SHOT")) std::ofstream(keep, std::ios::binary) << *jpeg;

  // A redirect onto a banking page: blocked, masked, not readable.
  Json bank = open("/redirect");
  EXPECT_EQ(bank["success"], true);
  EXPECT_EQ(bank["blocked"], true);
  EXPECT_EQ(bank["title"], "(a page I can't use)");
  EXPECT_EQ(bank["url"], "");
  EXPECT_EQ(bank["message"],
            "I opened the page, but it turned out to be a banking or payment page. I won't read or touch it: please "
            "carry on yourself.");
  Json refused = act({{"action", "read"}});
  EXPECT_EQ(refused["blocked"], true);
  tabs = act({{"action", "tabs"}});
  bool masked = false;
  for (const auto& t : tabs["tabs"]) {
    EXPECT_EQ(dump_json(t).find("Banking"), std::string::npos);
    if (t["title"] == "(a page I can't use)") masked = true;
  }
  EXPECT_TRUE(masked);
  int port = fx->browser->port.value_or(0);
  Json own = act({{"action", "open"}, {"url", "http://[::ffff:127.0.0.1]:" + std::to_string(port) + "/json/list"}});
  EXPECT_EQ(own["error"], "That address is this browser's own control port, not a website, so I won't open it.");

  // Re-attach: a new Browser on the same state file starts nothing.
  {
    BrowserFacilities f = default_facilities();
    int spawns = 0;
    f.spawn = [&spawns](const std::vector<std::string>&, const std::string&) {
      ++spawns;
      return DetachedResult{false, 0, "no"};
    };
    Browser again(f, fx->dir.path());
    EXPECT_TRUE(again.attach());
    EXPECT_EQ(again.ensure_running(""), port);
    EXPECT_FALSE(again.proc);
    EXPECT_EQ(spawns, 0);
  }
  // A Chromium with another profile named in the state file is not trusted and outlives shutdown.
  {
    TempDir other;
    int other_port = _free_port();
    auto started = _spawn(launch_args("chromium", other_port, (other.path() / "browser-profile-x").string()));
    ASSERT_TRUE(started.started);
    BrowserFacilities f = default_facilities();
    Browser probe(f, other.path());
    bool up = false;
    for (int i = 0; i < 80 && !up; ++i) {
      up = probe._alive(other_port);
      if (!up) real_sleeper().sleep_for(0.25);
    }
    ASSERT_TRUE(up);
    std::ofstream(probe.state_file) << dump_json(Json{{"port", other_port}, {"pid", started.pid}, {"browser", "chrome"}});
    EXPECT_FALSE(probe.attach());
    probe.port = other_port;  // as if it had been ours; its pid still is not
    probe.proc.reset();
    BrowserFacilities quiet = f;
    quiet.connect = [](const std::string&, double) -> std::unique_ptr<CdpSocket> { throw CDPError("not closing it"); };
    Browser closer(quiet, other.path());
    closer.port = other_port;
    closer.shutdown();
    auto facts = platform::process_facts(started.pid);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->alive);
    platform::processes().end(started.pid, true);
  }

  // Closing one tab.
  int before = act({{"action", "tabs"}})["count"].get<int>();
  EXPECT_EQ(act({{"action", "close"}, {"tab", "2"}})["message"], "Closed tab 2.");
  // Chromium may list a closed tab for a moment longer.
  int after = before;
  for (int i = 0; i < 40 && after != before - 1; ++i) {
    after = act({{"action", "tabs"}})["count"].get<int>();
    if (after != before - 1) real_sleeper().sleep_for(0.1);
  }
  EXPECT_EQ(after, before - 1);
  EXPECT_EQ(act({{"action", "close"}, {"tab", 99}})["error"],
            "There is no tab 99: the browser has " + std::to_string(before - 1) + " (see tabs).");

  // close leaves no Chromium and no state file.
  StartedProcess ours = fx->browser->proc.value_or(StartedProcess{});
  EXPECT_GT(ours.pid, 0);
  EXPECT_EQ(act({{"action", "close"}})["message"], "Closed the Pelbo browser.");
  EXPECT_FALSE(std::filesystem::exists(fx->browser->state_file));
  bool gone = false;
  for (int i = 0; i < 40 && !gone; ++i) {
    auto facts = platform::process_facts(ours.pid);
    gone = !facts || !facts->alive;
    if (!gone) real_sleeper().sleep_for(0.25);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(act({{"action", "tabs"}})["message"], "The Pelbo browser isn't open.");
}

// A browser killed while the agent waits for a page to load is noticed at
// once: the answer says it closed, and the next open starts a new one.
TEST_F(BrowserChromium, ABrowserKilledWhileAPageLoadsIsSaidToHaveClosed) {
  ASSERT_EQ(open("/plain")["success"], true);
  const long long pid = fx->browser->proc.value_or(StartedProcess{}).pid;
  ASSERT_GT(pid, 0);

  // The slow page's picture comes from a server that takes the request and
  // never answers; the browser is killed at the first wait for the load
  // after that request has come in, and the waits after it are counted.
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor stalling(io, {asio::ip::make_address("127.0.0.1"), 0});
  fx->stalling_port = stalling.local_endpoint().port();
  asio::ip::tcp::socket held(io);
  std::atomic<bool> asked{false};
  stalling.async_accept(held, [&](boost::system::error_code ec) { asked = !ec; });
  std::thread server([&] { io.run_for(std::chrono::seconds(30)); });
  bool killed = false;
  int waits_after = 0;
  fx->on_sleep = [&] {
    if (killed) {
      ++waits_after;
    } else if (asked) {
      platform::processes().end(pid, true);
      killed = true;
    }
  };
  Json answer = open("/slow");
  fx->on_sleep = nullptr;
  io.stop();
  server.join();
  ASSERT_TRUE(killed) << "the picture was never asked for while the page loaded: " << dump_json(answer);
  // The wait for the page's load ended with the browser, not 8 s later.
  EXPECT_LE(waits_after, 1);
  EXPECT_EQ(answer, Json({{"success", false},
                          {"error", "The Pelbo browser closed while I was working with it. Use open with a web address "
                                    "to start it again."}}));
  EXPECT_FALSE(fx->browser->port);

  Json again = open("/plain");
  EXPECT_EQ(again["success"], true) << dump_json(again);
  EXPECT_NE(fx->browser->proc.value_or(StartedProcess{}).pid, pid);
}

// For the superuser Chromium starts only with its sandbox switched off,
// which the product's own start arguments do; without the switch the
// browser's own reason is the answer, at once.
TEST_F(BrowserChromium, AsTheSuperuserOnlyTheSandboxSwitchLetsItStart) {
  const bool root = sandbox_refuses_this_user();
  const auto args = launch_args("chromium", 9222, "/p");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--no-sandbox") != args.end(), root);
  if (!root) return;  // any other user's Chromium keeps its sandbox
  BrowserFacilities f = default_facilities();
  f.spawn = [](std::vector<std::string> argv, const std::string& error_file) {
    std::erase(argv, "--no-sandbox");
    return _spawn(argv, error_file);
  };
  TempDir other;
  Browser without(f, other.path());
  std::string refusal;
  try {
    without.ensure_running("");
  } catch (const ui_safety::Refused& r) {
    refusal = r.what();
  }
  EXPECT_TRUE(refusal.starts_with("Chrome closed as soon as it started: ")) << refusal;
  EXPECT_NE(refusal.find("--no-sandbox"), std::string::npos) << refusal;
  EXPECT_FALSE(without.port);
}
