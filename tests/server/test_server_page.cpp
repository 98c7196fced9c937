// The Server page in the real window, with its engine on the test hub and
// the fake server agent: the empty states, the Overview's cards at two
// widths, the banner, the questions it asks, and that drawing an unchanged
// status makes no toolkit call. Screenshots land in the build folder's
// screenshots/ for judging by eye.
#include <gtest/gtest.h>
#include <tcl.h>

#include <atomic>
#include <future>

#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/scroll.h"
#include "app_window/server/server_page.h"
#include "server/server_scene.h"
#include "support/fake_server_agent.h"
#include "support/scoped_key.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

using testing::PageScene;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::ScopedKey;
using testing::server_scene;

// Counts every Tcl command the interpreter runs while it lives.
struct CommandCount {
  Tcl_Interp* interp;
  Tcl_Trace trace;
  long long count = 0;
  explicit CommandCount(tk::Interp& tk) : interp(tk.raw()) {
    trace = Tcl_CreateObjTrace(interp, 0, 0, &CommandCount::step, this, nullptr);
  }
  ~CommandCount() { Tcl_DeleteTrace(interp, trace); }
  static int step(void* data, Tcl_Interp*, int, const char*, Tcl_Command, int, Tcl_Obj* const*) {
    ++static_cast<CommandCount*>(data)->count;
    return TCL_OK;
  }
};

// A later tab that writes down what the page asks of it.
struct CountingTab : ServerTab {
  std::vector<std::string>& calls;
  explicit CountingTab(std::vector<std::string>& c) : calls(c) {}
  std::string build(const std::string& parent) override {
    calls.push_back("build");
    const std::string f = parent + ".history";
    page_tk->call({"frame", f, "-background", "#070913"});
    return f;
  }
  void shown() override { calls.push_back("shown"); }
  void ready(bool ready, const std::string&) override { calls.push_back(ready ? "ready" : "not_ready"); }
  void tick() override { calls.push_back("tick"); }
  tk::Interp* page_tk = nullptr;
};

// One window for every step: a second Tk interpreter in the same program
// now and then meets X errors (see the report of the Tk layer's threading).
TEST(ServerPageWindow, TheOverviewDrawnFromTheHubAndTheAgent) {
  PELBO_REQUIRE_DISPLAY();
  ScopedKey key("abcdefghij0123456789KEY");
  testing::with_interp([](tk::Interp& tk) {
    PageScene scene(tk, {.pages = {}, .show = "", .adjust_services = {}});
    testing::FakeServerAgent agent(scene.fx.hub);
    agent.fail("server_status", "Docker is busy.");  // the hub's own container list shows
    const Json world = server_scene();
    ASSERT_TRUE(scene.play(world));

    // The hub's status answer, and a gate that holds the first read back.
    std::mutex mutex;
    RestAnswer status{200, world["status"].dump()};
    scene.fx.hub.set_rest_handler([&](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      return status;
    });
    auto set_status = [&](RestAnswer a) {
      std::lock_guard lock(mutex);
      status = std::move(a);
    };
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    auto& page = dynamic_cast<ServerPage&>(*scene.app.page("server"));
    hub_https::ConnectOptions options;
    options.hub = hub_https::HubAddress{"http", "127.0.0.1", scene.fx.hub.port(), ""};
    options.lookup_fast = [](const std::string&, int) { return true; };
    page.hub_caller = [gate, options](const std::string& method, const std::string& path,
                                      const std::optional<Json>& body, double timeout) {
      gate.wait();
      return hub_json(method, path, body, timeout, options);
    };
    scene.app.show_page("server");
    ASSERT_TRUE(scene.drain());
    EXPECT_EQ(page.model.chip().text, "●  Checking…");
    scene.screenshot("server_checking", 1000, 720);

    set_status(RestAnswer{503, "{}"});
    open.set_value();
    ASSERT_TRUE(scene.settle([&] { return !page.model.error.empty(); }));
    EXPECT_EQ(page.model.empty_state().title, "Can't reach your Pelbo server");
    scene.screenshot("server_unreachable", 1000, 720);

    set_status(RestAnswer{200, world["status"].dump()});
    page.model.refresh();
    ASSERT_TRUE(scene.settle([&] { return page.model.status.has_value() && !page.model.agent_busy; }));
    EXPECT_TRUE(page.model.reachable());
    EXPECT_EQ(page.model.chip(), (ServerModel::Chip{"●  2 problems", RED}));
    page.model.restarting.insert("web");
    page.render_apps();
    ASSERT_TRUE(scene.drain());
    scene.screenshot("server_overview_wide", 1208, 1060);
    EXPECT_EQ(page.cols, 2);
    scene.screenshot("server_overview_narrow", 1108, 1060);
    EXPECT_EQ(page.cols, 1);

    // A second render of the same status makes no toolkit call.
    page.render();
    {
      const long long calls = page.widget_calls;
      CommandCount count(tk);
      page.render();
      page.render_times();
      EXPECT_EQ(count.count, 0);
      EXPECT_EQ(page.widget_calls, calls);
    }

    // A newer read fails: the cards stay under the amber banner.
    set_status(RestAnswer{500, R"({"detail": "The monitor is restarting."})"});
    page.model.refresh();
    ASSERT_TRUE(scene.settle([&] { return page.model.manual == 0; }));
    EXPECT_EQ(page.model.banner_text(), "The monitor is restarting. Showing what it reported just now.");
    scene.screenshot("server_banner", 1000, 900);

    // The questions.
    auto& ask = scene.app.confirm();
    page.model.restart_app("api");
    ASSERT_TRUE(scene.drain());
    EXPECT_TRUE(ask.danger);
    scene.screenshot("server_ask_restart", 1000, 720);
    ask.close();
    page.model.control("service", "nginx", "stop");
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    scene.screenshot("server_ask_stop_nginx", 1000, 720);
    ask.close();
    page.model.control("container", "backup-job", "start");
    ASSERT_TRUE(scene.drain());
    EXPECT_FALSE(ask.danger);
    scene.screenshot("server_ask_start_container", 1000, 720);
    ask.close();

    // The later tabs' text box: tagged chunks, read-only, and a wheel of its own.
    const auto [box, view] = page.text_box(page.frame, 4);
    tk.call({"grid", box, "-row", 4, "-column", 0, "-sticky", "ew"});
    std::vector<std::pair<std::string, std::string>> chunks;
    for (int i = 0; i < 40; ++i) chunks.emplace_back("line " + std::to_string(i) + "\n", i % 2 ? "err" : "");
    page.fill_text(view, chunks, false);
    ASSERT_TRUE(scene.drain());
    tk.call({"update"});
    EXPECT_EQ(tk.call({view, "get", "1.0", "1.end"}), "line 0");
    EXPECT_EQ(tk.call({view, "tag", "names", "2.0"}), "err");
    EXPECT_EQ(tk.call({view, "cget", "-state"}), "disabled");
    const std::string overview = tk.call({page.scroll->canvas, "yview"});
    tk.call({"event", "generate", view, "<Button-5>"});
    tk.call({"update"});
    EXPECT_EQ(tk.call({view, "index", "@0,0"}).substr(0, 2), "4.");
    EXPECT_EQ(tk.call({page.scroll->canvas, "yview"}), overview);
    page.fill_text(view, chunks, true);
    tk.call({"update"});
    EXPECT_NE(tk.call({view, "index", "@0,0"}), "1.0");

    // A later tab plugs in: built once, on its first showing.
    std::vector<std::string> calls;
    const auto makers = server_tab_makers();
    server_tab_makers().clear();
    server_tab_makers()["History"] = [&](ServerPage& p) {
      auto tab = std::make_unique<CountingTab>(calls);
      tab->page_tk = &p.tk;
      return tab;
    };
    const auto names = page.tab_names();
    EXPECT_EQ(names.front(), "Overview");
    EXPECT_NE(std::find(names.begin(), names.end(), "History"), names.end());
    page.show_tab("Nope");
    EXPECT_TRUE(calls.empty());
    page.show_tab("History");
    EXPECT_EQ(calls, (std::vector<std::string>{"build", "ready", "shown"}));
    EXPECT_EQ(page.model.tab, "History");
    page.tick();
    EXPECT_EQ(calls.back(), "tick");
    page.show_tab("Overview");
    calls.clear();
    page.show_tab("History");
    EXPECT_EQ(calls, (std::vector<std::string>{"shown"}));
    // Hidden, the page neither ticks nor shows its tab.
    page.on_hide();
    page.visible = false;
    calls.clear();
    page.tick();
    page.show_tab("History");
    EXPECT_TRUE(calls.empty());
    server_tab_makers() = makers;
  });
}


}  // namespace
}  // namespace pelbo
