#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/paths.h"
#include "extension_setup.h"
#include "imaging/codec.h"
#include "meeting_bridge/meeting_bridge.h"
#include "meeting_bridge/scoped_folders.h"
#include "net_asio.h"
#include "platform/screen.h"
#include "support/bridge_client.h"
#include "support/fake_process_runner.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::with_interp;
namespace setup = pelbo::extension_setup;
namespace mb = pelbo::meeting_bridge;

namespace {

const std::string CODE = "pairing-code-for-the-window-0123456789";

std::unique_ptr<mb::MeetingBridge> bridge_on(int port) {
  mb::BridgeOptions options;
  options.port = port;
  options.token = CODE;
  options.post = [](const std::string&, const Json&, double) { return false; };
  options.launch = [] { return false; };
  return std::make_unique<mb::MeetingBridge>(options);
}

std::string cget(tk::Interp& tk, const std::string& w, const std::string& option) {
  return tk.call({w, "cget", option});
}

// Runs the window's event loop until `done` or a few seconds have passed
// (the status line is re-read once a second).
bool pump_until(tk::Interp& tk, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) {
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The program paths with the source root in a temporary folder, which holds
// the extension's folder when `with_folder`.
struct ScopedRoot {
  pelbo::testing::TempDir dir;
  ProgramPaths saved = program_paths();
  explicit ScopedRoot(bool with_folder) {
    if (with_folder) dir.write("browser_extension/manifest.json", "{}");
    ProgramPaths paths = saved;
    paths.packaged = false;
    paths.root_dir = dir.path();
    set_program_paths(paths);
  }
  ~ScopedRoot() { set_program_paths(saved); }
};

}  // namespace

TEST(ExtensionSetupWindow, TheStatusLineFollowsTheBridgeAndAHelloTurnsItToConnected) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::ScopedDataFolder data;
  ScopedRoot root(true);
  auto bridge = bridge_on(0);
  with_interp([&](tk::Interp& tk) {
    auto w = setup::show(tk, ".", bridge.get());
    ASSERT_TRUE(w);
    EXPECT_TRUE(bridge->started());  // opening the window started it
    EXPECT_EQ(tk.call({"wm", "title", *w}), "Pelbo \xC2\xB7 Browser extension");
    EXPECT_EQ(cget(tk, *w + ".status", "-text"), "Waiting for the extension to connect\xE2\x80\xA6");
    EXPECT_EQ(cget(tk, *w + ".status", "-fg"), "#94A3B8");
    EXPECT_EQ(tk.call({*w + ".tools.code", "get"}), CODE);
    EXPECT_EQ(tk.call({*w + ".tools.folder", "get"}), path_utf8(root.dir / "browser_extension"));

    pelbo::testing::ExtensionClient client;
    ASSERT_TRUE(client.open(bridge->port()));
    client.send(dump_json(Json{{"t", "hello"}, {"token", CODE}, {"browser", "edge"}, {"version", "1.0"}}));
    ASSERT_EQ(client.read(), R"({"t":"welcome"})");
    EXPECT_TRUE(pump_until(tk, [&] { return cget(tk, *w + ".status", "-fg") == "#4ADE80"; }));
    EXPECT_EQ(cget(tk, *w + ".status", "-text"), "Connected to edge. Pelbo can join meetings.");

    tk.call({*w + ".tools.copycode", "invoke"});
    EXPECT_EQ(tk.call({"clipboard", "get"}), CODE);
    EXPECT_EQ(cget(tk, *w + ".note", "-text"), "Pairing code copied. Paste it in the extension.");
    tk.call({*w + ".tools.frow.copy", "invoke"});
    EXPECT_EQ(tk.call({"clipboard", "get"}), path_utf8(root.dir / "browser_extension"));
    tk.call({"destroy", *w});
  });
}

TEST(ExtensionSetupWindow, ATakenPortShowsTheBridgesErrorAndNoFolderHasNoCopyButton) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::ScopedDataFolder data;
  ScopedRoot root(false);
  net::asio::io_context io;
  net::asio::ip::tcp::acceptor holder(io, {net::asio::ip::address_v4::loopback(), 0});
  auto bridge = bridge_on(holder.local_endpoint().port());
  with_interp([&](tk::Interp& tk) {
    auto w = setup::show(tk, ".", bridge.get());
    ASSERT_TRUE(w);
    EXPECT_FALSE(bridge->started());
    const std::string line = cget(tk, *w + ".status", "-text");
    EXPECT_EQ(line.rfind("The browser link could not start: ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::string("The browser link could not start: ").size());
    EXPECT_EQ(line.substr(34), bridge->error());
    EXPECT_EQ(cget(tk, *w + ".status", "-fg"), "#F87171");
    EXPECT_EQ(tk.call({*w + ".tools.folder", "get"}), "The extension folder was not found next to this app.");
    EXPECT_EQ(tk.call({"winfo", "exists", *w + ".tools.frow.copy"}), "0");
    tk.call({*w + ".tools.frow.open", "invoke"});
    EXPECT_EQ(cget(tk, *w + ".note", "-text"), "Could not open the folder.");
    EXPECT_EQ(cget(tk, *w + ".note", "-fg"), "#F87171");
    tk.call({"destroy", *w});
  });
}

TEST(ExtensionSetupWindow, ExtensionsPagesStartTheFirstBrowserThatExistsWithoutAProfile) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::ScopedDataFolder data;
  ScopedRoot root(true);
  pelbo::testing::ScopedBrowserFolders folders({{"PROGRAMFILES", path_utf8(data.dir / "pf")}});
  const auto chrome = data.dir.write("pf/Google/Chrome/Application/chrome.exe", "");
  pelbo::testing::ScopedFakeRunner runner;
  auto bridge = bridge_on(0);
  with_interp([&](tk::Interp& tk) {
    auto w = setup::show(tk, ".", bridge.get());
    ASSERT_TRUE(w);
    tk.call({*w + ".tools.pages.chrome", "invoke"});
    EXPECT_EQ(cget(tk, *w + ".note", "-text"), "Opened Chrome.");
    EXPECT_EQ(cget(tk, *w + ".note", "-fg"), "#4ADE80");
    tk.call({*w + ".tools.pages.edge", "invoke"});
    EXPECT_EQ(cget(tk, *w + ".note", "-text"), "Edge was not found on this PC.");
    ASSERT_EQ(runner->starts().size(), 1u);
    EXPECT_EQ(runner->starts()[0].argv,
              (std::vector<std::string>{path_utf8(std::filesystem::path(chrome).make_preferred()), "chrome://extensions"}));

    // A screenshot of the window as it stands.
    tk.call({"wm", "geometry", ".", "+1400+0"});  // the parent aside (a transient follows its parent when hidden)
    tk.call({"wm", "geometry", *w, "+40+40"});
    for (int i = 0; i < 40; ++i) {
      tk.call({"update"});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int x = std::stoi(tk.call({"winfo", "rootx", *w})), y = std::stoi(tk.call({"winfo", "rooty", *w}));
    const int width = std::stoi(tk.call({"winfo", "width", *w})), height = std::stoi(tk.call({"winfo", "height", *w}));
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 720);
    RgbaImage picture;
    ASSERT_EQ(platform::system_screen().grab({x, y, width, height}, picture), "");
    std::filesystem::create_directories("screenshots");
    std::ofstream("screenshots/extension_setup.png", std::ios::binary) << encode_png(picture);
    tk.call({"destroy", *w});
  });
}
