// The Terminal tab in the real window, with its engine on the test hub and
// the fake server agent's bash on a pseudo-terminal: typing, colours, a
// full-screen program, the size following the window, copying, closing on
// leaving the tab, a refused socket, and the command runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "app_window/hub_json.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_terminal.h"
#include "server/server_scene.h"
#include "support/fake_server_agent.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/scoped_key.h"
#include "support/tk_thread.h"
#include "support/trusted_ca.h"
#include "term_view.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

using testing::PageScene;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::server_scene;

// Key presses into a widget, one key symbol a character.
void type(tk::Interp& tk, const std::string& widget, const std::string& keys) {
  tk.call({"focus", "-force", widget});
  for (char c : keys) {
    std::string sym(1, c);
    if (c == ' ') sym = "space";
    if (c == '\n') sym = "Return";
    if (c == '-') sym = "minus";
    if (c == ':') sym = "colon";
    if (c == '/') sym = "slash";
    tk.call({"event", "generate", widget, "<KeyPress>", "-keysym", sym});
  }
  tk.call({"update"});
}

bool logged(const PelboDesktopApp& app, const std::string& line) {
  return std::any_of(app.log_lines.begin(), app.log_lines.end(), [&](const auto& e) { return e.second == line; });
}

// The server world played into the scene, the hub answering the Server
// page's status reads with its status; the page.
ServerPage& play_server_world(PageScene& scene) {
  const Json world = server_scene();
  EXPECT_TRUE(scene.play(world));
  scene.fx.hub.set_rest_handler([status = world["status"].dump()](const RecordedRequest&) {
    return RestAnswer{200, status};
  });
  return dynamic_cast<ServerPage&>(*scene.app.page("server"));
}

TEST(ServerTerminalWindow, ALiveShellOnTheServerAndTheCommandRunner) {
  PELBO_REQUIRE_DISPLAY();
  PELBO_REQUIRE(std::system("command -v vim >/dev/null 2>&1") == 0, "vim");
  testing::ScopedKey key("abcdefghij0123456789KEY");
  testing::with_interp([](tk::Interp& tk) {
    PageScene scene(tk, {.pages = {}, .show = "", .adjust_services = {}});
    testing::FakeServerAgent agent(scene.fx.hub);
    auto& page = play_server_world(scene);
    testing::use_test_hub(page, scene.fx.hub.port());
    scene.app.show_page("server");
    ASSERT_TRUE(scene.settle([&] { return page.model.status.has_value(); }));
    ASSERT_TRUE(page.model.reachable());

    // Opening the tab opens a shell, sized to the view.
    page.show_tab("Terminal");
    auto& tab = dynamic_cast<ServerTerminal&>(*page.tabs.at("Terminal"));
    ASSERT_TRUE(tab.view);
    TerminalView& view = *tab.view;
    auto screen = [&] { return tk.call({view.text, "get", "1.0", "end"}); };
    ASSERT_TRUE(scene.settle([&] { return page.model.term_state == "open" && screen().find("$ ") != std::string::npos; }));
    EXPECT_TRUE(logged(scene.app, "[UI] Server terminal: opening a shell on Pelbo Server"));
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(agent.shells_started(), 1);

    type(tk, view.text, "echo hi\n");
    ASSERT_TRUE(scene.settle([&] { return screen().find("\nhi\n") != std::string::npos; })) << screen();

    // Colours: directories in bold blue show in the bright blue of the palette.
    type(tk, view.text, "ls --color /\n");
    auto bright_blue_text = [&] {
      for (const auto& tag : view.style_tags()) {
        if (tk.call({view.text, "tag", "cget", tag, "-foreground"}) == "#93C5FD" &&
            !tk.call({view.text, "tag", "ranges", tag}).empty())
          return true;
      }
      return false;
    };
    ASSERT_TRUE(scene.settle(bright_blue_text)) << screen();
    scene.screenshot("server_terminal_live", 1100, 760);

    // A full-screen program takes the alternate screen and gives the prompt back.
    type(tk, view.text, "vim -u NONE -N\n");
    ASSERT_TRUE(scene.settle([&] { return view.emulator().alt() && screen().find("~") != std::string::npos; }));
    scene.settle([] { return false; }, 0.5);  // let vim draw its whole screen
    scene.screenshot("server_terminal_vim", 1100, 760);
    type(tk, view.text, ":q\n");
    ASSERT_TRUE(scene.settle([&] { return !view.emulator().alt(); })) << screen();
    type(tk, view.text, "echo back\n");
    ASSERT_TRUE(scene.settle([&] { return screen().find("\nback\n") != std::string::npos; })) << screen();

    // The window's size reaches the shell.
    const auto before = view.size();
    scene.screenshot("server_terminal_narrow", 900, 640);
    ASSERT_TRUE(scene.settle([&] { return view.size() != before; }));
    const auto [cols, rows] = view.size();
    type(tk, view.text, "stty size\n");
    const std::string told = "\n" + std::to_string(rows) + " " + std::to_string(cols) + "\n";
    ASSERT_TRUE(scene.settle([&] { return screen().find(told) != std::string::npos; })) << told << screen();

    // Ctrl+Shift+C copies the selection.
    const std::string at = tk.call({view.text, "search", "-backwards", "back", "end"});
    tk.call({view.text, "tag", "add", "sel", at, at + " + 4 chars"});
    tk.call({"event", "generate", view.text, "<KeyPress>", "-keysym", "C", "-state", 0x5});
    tk.call({"update"});
    EXPECT_EQ(tk.call({"clipboard", "get"}), "back");
    EXPECT_EQ(view.selection(), "");

    // Events of a link that is no longer current change nothing.
    tab.term_event("lt000000000000", TermOutput{"ghost"});
    tab.term_event("lt000000000000", TermError{"gone"});
    ASSERT_TRUE(scene.drain());
    EXPECT_EQ(page.model.term_state, "open");
    EXPECT_EQ(screen().find("ghost"), std::string::npos);

    // Leaving the tab closes the session; the agent hears term_close.
    page.show_tab("Overview");
    EXPECT_TRUE(logged(scene.app, "[UI] Server terminal: closed"));
    EXPECT_FALSE(page.model.link);
    EXPECT_EQ(page.model.term_state, "idle");
    EXPECT_FALSE(view.enabled);
    EXPECT_TRUE(scene.fx.hub.wait_until([&] { return !scene.fx.hub.frames_of("term_close").empty(); }));

    // A hub that refuses the socket ends the session in red with one period.
    scene.fx.hub.set_refusal(403);
    page.show_tab("Terminal");
    ASSERT_TRUE(scene.settle([&] { return page.model.term_state == "ended"; }));
    const std::string refused = "The hub refused the terminal: it needs this PC signed in as the hub owner.";
    EXPECT_EQ(tk.call({tab.status, "cget", "-text"}), refused);
    EXPECT_EQ(tk.call({tab.status, "cget", "-foreground"}), SOFT_RED);
    ASSERT_TRUE(scene.settle([&] { return !view.frame_pending(); }));
    std::string joined = screen();  // the notice wraps at the view's width
    std::erase(joined, '\n');
    EXPECT_NE(joined.find("[" + refused + " Press New session to start another]"), std::string::npos);
    EXPECT_TRUE(logged(scene.app, "[UI] Server terminal: " + refused));
    scene.fx.hub.set_refusal(0);

    // The runner: a failing command ends with a red exit line.
    tab.set_mode(TERM_RUN);
    EXPECT_EQ(tk.call({"winfo", "ismapped", view.path}), "0");
    EXPECT_EQ(tk.call({tab.hint, "cget", "-text"}), terminal_hint(TERM_RUN));
    tk.call({tab.command, "insert", "1.0", "ls /no-such-folder"});
    tab.term_run();
    EXPECT_TRUE(tab.busy);
    EXPECT_TRUE(logged(scene.app, "[UI] Server shell: ls /no-such-folder"));
    ASSERT_TRUE(scene.settle([&] { return !tab.busy; }, 20));
    const std::string exit_at = tk.call({tab.output, "search", "-backwards", "exit 2", "end"});
    ASSERT_FALSE(exit_at.empty());
    EXPECT_EQ(tk.call({tab.output, "tag", "names", exit_at}), "err");
    EXPECT_EQ(tk.call({tab.output, "get", "2.0", "2.4"}), "~ $ ");
    EXPECT_EQ(tk.call({tab.command, "get", "1.0", "end - 1 chars"}), "");
    type(tk, tab.command, "");
    tk.call({"event", "generate", tab.command, "<Control-Up>"});
    EXPECT_EQ(tk.call({tab.command, "get", "1.0", "end - 1 chars"}), "ls /no-such-folder");
    const Json sent = agent.received().back();
    EXPECT_EQ(sent["action"], "run_shell");
    EXPECT_EQ(sent["payload"], (Json{{"command", "ls /no-such-folder"}, {"timeout", 18}}));
    scene.screenshot("server_terminal_runner", 1100, 760);
    // A secret typed in a command stays out of the log.
    tk.call({tab.command, "delete", "1.0", "end"});
    tk.call({tab.command, "insert", "1.0", "echo abcdefghij0123456789KEY"});
    tab.term_run();
    ASSERT_TRUE(scene.settle([&] { return !tab.busy; }, 20));
    for (const auto& [when, line] : scene.app.log_lines) EXPECT_EQ(line.find("0123456789KEY"), std::string::npos) << line;
    EXPECT_NE(tk.call({tab.output, "search", "-backwards", "exit 0", "end"}), "");

    // Back in Live mode the ended session stays until New session.
    tab.set_mode(TERM_LIVE);
    EXPECT_EQ(page.model.term_state, "ended");
    tab.term_connect();
    ASSERT_TRUE(scene.settle([&] { return page.model.term_state == "open"; }));
    EXPECT_EQ(tk.call({tab.status, "cget", "-text"}), "Connected to Pelbo Server");
  });
}

// The Terminal tab over wss:// with the test CA among the system's roots (on
// Windows in its ROOT store): seq 1 80 on a tall window, then a shorter one
// and a taller one again. Every line stays, once; the text widget holds the
// scrollback and the screen's rows; the view follows the output, its first
// row whole at the top.
TEST(ServerTerminalWindow, OverTlsAShorterAndATallerWindowKeepEveryLine) {
  PELBO_REQUIRE_DISPLAY();
  testing::ScopedKey key("abcdefghij0123456789KEY");
  testing::with_interp([](tk::Interp& tk) {
    PageScene scene(tk, {.pages = {}, .show = "", .adjust_services = {}, .hub = {.tls = true, .cert_host = "localhost"}});
    testing::TrustedTestCa trusted(scene.fx.hub.ca_pem());
    ASSERT_EQ(trusted.error(), "");
    testing::FakeServerAgent agent(scene.fx.hub);
    auto& page = play_server_world(scene);
    testing::use_tls_test_hub(page, scene.fx.hub.http_url());
    scene.app.show_page("server");
    ASSERT_TRUE(scene.settle([&] { return page.model.status.has_value(); }));
    tk.call({"wm", "geometry", ".", "1100x900+0+0"});
    page.show_tab("Terminal");
    auto& tab = dynamic_cast<ServerTerminal&>(*page.tabs.at("Terminal"));
    ASSERT_TRUE(tab.view);
    TerminalView& view = *tab.view;
    auto screen = [&] { return tk.call({view.text, "get", "1.0", "end"}); };
    ASSERT_TRUE(scene.settle([&] { return page.model.term_state == "open" && screen().find("$ ") != std::string::npos; }))
        << tk.call({tab.status, "cget", "-text"});
    EXPECT_NE(scene.fx.hub.handshake_targets().back().find("/ws/events?token="), std::string::npos);

    auto lines = [&] { return std::stoi(tk.call({view.text, "index", "end - 1 chars"})); };
    auto at_end = [&] {
      tk.call({"update"});
      return std::stod(tk.call({"lindex", tk.call({view.text, "yview"}), 1})) >= 0.999;
    };
    // The screen's first row at the top, whole, with no scrollback line above it.
    auto first_row_on_top = [&] {
      return tk.call({view.text, "index", "@0,0"}) == std::to_string(view.scrollback() + 1) + ".0";
    };
    // Each of 1 to 80 on a line of its own, once.
    auto every_line_once = [&] {
      std::map<std::string, int> seen;
      std::string text = screen();
      for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        ++seen[line];
      }
      for (int n = 1; n <= 80; ++n)
        if (seen[std::to_string(n)] != 1) return false;
      return true;
    };
    auto settled = [&] { return !view.frame_pending() && lines() == view.scrollback() + view.size().second; };
    // The first fit, then the output.
    ASSERT_TRUE(scene.settle([&] { return view.size().second > 30; }));
    type(tk, view.text, "seq 1 80\n");
    ASSERT_TRUE(scene.settle([&] { return screen().find("\n80\n$ ") != std::string::npos && settled(); })) << screen();
    const int tall = view.size().second;
    EXPECT_TRUE(every_line_once()) << screen();
    EXPECT_TRUE(at_end());
    EXPECT_TRUE(first_row_on_top());
    scene.screenshot("server_terminal_tall", 1100, 900);

    tk.call({"wm", "geometry", ".", "1100x560"});
    ASSERT_TRUE(scene.settle([&] { return view.size().second < tall && settled(); }));
    EXPECT_TRUE(every_line_once()) << screen();
    EXPECT_GT(view.scrollback(), 0);
    EXPECT_TRUE(at_end());
    EXPECT_TRUE(first_row_on_top());
    scene.screenshot("server_terminal_shorter", 1100, 560);
    // The shell hears the new size.
    type(tk, view.text, "stty size\n");
    const std::string told = "\n" + std::to_string(view.size().second) + " " + std::to_string(view.size().first) + "\n";
    ASSERT_TRUE(scene.settle([&] { return screen().find(told) != std::string::npos; })) << told << screen();

    tk.call({"wm", "geometry", ".", "1100x900"});
    ASSERT_TRUE(scene.settle([&] { return view.size().second == tall && settled(); }));
    EXPECT_TRUE(every_line_once()) << screen();
    EXPECT_TRUE(at_end());
    EXPECT_TRUE(first_row_on_top());
    type(tk, view.text, "echo after\n");
    ASSERT_TRUE(scene.settle([&] { return screen().find("\nafter\n$ ") != std::string::npos && settled(); })) << screen();
    EXPECT_TRUE(at_end());
    EXPECT_TRUE(first_row_on_top());
    EXPECT_TRUE(every_line_once());
    scene.screenshot("server_terminal_taller_again", 1100, 900);
  });
}

}  // namespace
}  // namespace pelbo
