#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "config.h"
#include "meeting_bridge/scoped_folders.h"
#include "meeting_bridge/meeting_bridge.h"
#include "support/fake_process_runner.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::meeting_bridge;
using pelbo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

struct Folders : ::testing::Test {
  pelbo::testing::ScopedDataFolder data;
  const TempDir& dir = data.dir;
};

using BrowserFolders = pelbo::testing::ScopedBrowserFolders;

fs::path chrome_under(const fs::path& folder) { return folder / "Google" / "Chrome" / "Application" / "chrome.exe"; }
fs::path edge_under(const fs::path& folder) { return folder / "Microsoft" / "Edge" / "Application" / "msedge.exe"; }

TEST_F(Folders, ThePairingCodeIsMadeOnceAndKeptOwnerOnly) {
  const fs::path file = dir / "data" / TOKEN_FILE;
  std::string code = load_token();
  EXPECT_EQ(code.size(), 32u);
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_EQ(read_file(file), code);  // no line end
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(load_token(), code);
  dir.write("data/extension_token.txt", "  " + std::string(24, 'k') + "\n");
  EXPECT_EQ(load_token(), std::string(24, 'k'));
  dir.write("data/extension_token.txt", std::string(23, 'k'));
  std::string fresh = load_token();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_NE(fresh, code);
  EXPECT_EQ(read_file(file), fresh);
}

TEST_F(Folders, TheStateFileKeepsKeysItDoesNotKnow) {
  EXPECT_EQ(_state(), Json::object());
  dir.write("data/extension_state.json", "[1, 2]");
  EXPECT_EQ(_state(), Json::object());
  _save_state(Json{{"browser", "edge"}});
  EXPECT_EQ(_state(), (Json{{"browser", "edge"}}));
  dir.write("data/extension_state.json", R"({"theme": "dark", "browser": "chrome"})");
  _save_state(Json{{"profile", "Pelbo"}});
  EXPECT_EQ(_state(), (Json{{"theme", "dark"}, {"browser", "chrome"}, {"profile", "Pelbo"}}));
  dir.write("data/extension_state.json", "not json");
  EXPECT_EQ(_state(), Json::object());
}

TEST_F(Folders, SavesFromManyThreadsLoseNothing) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      for (int n = 0; n < 10; ++n) _save_state(Json{{"key" + std::to_string(i), n}});
    });
  }
  for (auto& t : threads) t.join();
  auto parsed = parse_json(read_file(STATE_FILE()).value_or(""));
  ASSERT_TRUE(parsed && parsed->is_object());
  EXPECT_EQ(parsed->size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*parsed)["key" + std::to_string(i)], 9);
}

TEST(BrowserLaunch, CandidatesAndArguments) {
  auto paths = _browser_paths([](const std::string& key) -> std::optional<std::string> {
    if (key == "PROGRAMFILES") return "/pf";
    if (key == "LOCALAPPDATA") return "/local";
    return std::nullopt;  // PROGRAMFILES(X86) unset
  });
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].first, "chrome");
  EXPECT_EQ(paths[0].second, (std::vector<std::string>{path_utf8(chrome_under("/pf")), path_utf8(chrome_under("/local"))}));
  EXPECT_EQ(paths[1].first, "edge");
  EXPECT_EQ(paths[1].second, (std::vector<std::string>{path_utf8(edge_under("/pf")), path_utf8(edge_under("/local"))}));

  struct Case {
    std::string profile;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"b.exe", "about:blank"}},
      {"Pelbo", {"b.exe", "--profile-directory=Pelbo", "about:blank"}},
      {"Profile 2_a-b", {"b.exe", "--profile-directory=Profile 2_a-b", "about:blank"}},
      {"../Default", {"b.exe", "about:blank"}},
      {"Default.old", {"b.exe", "about:blank"}},
      {std::string(40, 'p'), {"b.exe", "--profile-directory=" + std::string(40, 'p'), "about:blank"}},
      {std::string(41, 'p'), {"b.exe", "about:blank"}},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_args("b.exe", c.profile), c.want) << c.profile;
  EXPECT_EQ(launch_args("b.exe", "", "chrome://extensions").back(), "chrome://extensions");
}

TEST_F(Folders, TheRememberedBrowserGoesFirst) {
  BrowserFolders folders({{"PROGRAMFILES", path_utf8(dir / "pf")}, {"LOCALAPPDATA", path_utf8(dir / "local")}});
  dir.write("pf/Google/Chrome/Application/chrome.exe", "");
  dir.write("local/Microsoft/Edge/Application/msedge.exe", "");
  const std::string chrome = path_utf8(chrome_under(dir / "pf"));
  const std::string edge = path_utf8(edge_under(dir / "local"));
  pelbo::testing::ScopedFakeRunner runner;
  struct Case {
    Json state;
    std::string first;
  } cases[] = {
      {Json{{"browser", "edge"}}, edge},
      {Json{{"browser", "Chrome"}}, chrome},  // not a known name: the usual order
      {Json::object(), chrome},
  };
  for (const auto& c : cases) {
    dir.write("data/extension_state.json", dump_json(c.state));
    size_t before = runner->starts().size();
    EXPECT_TRUE(launch_browser());
    ASSERT_EQ(runner->starts().size(), before + 1);
    EXPECT_EQ(runner->starts().back().argv.front(), c.first) << dump_json(c.state);
  }
  // A start that fails moves on to the next candidate; none left gives false.
  runner->detached_result = DetachedResult{false, 0, "no"};
  size_t before = runner->starts().size();
  EXPECT_FALSE(launch_browser());
  EXPECT_EQ(runner->starts().size(), before + 2);
}

TEST_F(Folders, TheDedicatedProfileFallsBackToEdgeAndRemembersTheBrowserAskedFor) {
  BrowserFolders folders({{"PROGRAMFILES", path_utf8(dir / "pf")}});
  dir.write("pf/Microsoft/Edge/Application/msedge.exe", "");
  dir.write("data/extension_state.json", R"({"profile": "Default.old", "other": 1})");
  pelbo::testing::ScopedFakeRunner runner;
  EXPECT_TRUE(launch_browser());  // a remembered profile with a dot is not passed
  EXPECT_EQ(runner->starts().back().argv, (std::vector<std::string>{path_utf8(edge_under(dir / "pf")), "about:blank"}));
  EXPECT_TRUE(open_pelbo_profile("chrome"));
  EXPECT_EQ(runner->starts().back().argv, (std::vector<std::string>{path_utf8(edge_under(dir / "pf")),
                                                                    "--profile-directory=Pelbo", "chrome://extensions"}));
  EXPECT_EQ(_state(), (Json{{"profile", "Pelbo"}, {"other", 1}, {"browser", "chrome"}}));
  // Nothing installed: nothing started, nothing saved.
  fs::remove(edge_under(dir / "pf"));
  EXPECT_FALSE(open_pelbo_profile("edge"));
  EXPECT_EQ(_state()["browser"], "chrome");
}

TEST_F(Folders, TheExtensionFolderIsTheFirstThatHoldsAManifest) {
  ProgramPaths paths = program_paths();
  paths.packaged = true;
  paths.exe_dir = dir / "exe";
  paths.package_dir = dir / "package";
  paths.root_dir = dir / "root";
  set_program_paths(paths);
  EXPECT_EQ(extension_folder(), std::nullopt);
  dir.write("exe/browser_extension/background.js", "");
  dir.write("root/browser_extension/manifest.json", "{}");
  EXPECT_EQ(extension_folder(), dir / "root" / "browser_extension");
  dir.write("package/browser_extension/manifest.json", "{}");
  EXPECT_EQ(extension_folder(), dir / "package" / "browser_extension");
  dir.write("exe/browser_extension/manifest.json", "{}");
  EXPECT_EQ(extension_folder(), dir / "exe" / "browser_extension");
  paths.packaged = false;  // a build tree looks in the project root only
  set_program_paths(paths);
  EXPECT_EQ(extension_folder(), dir / "root" / "browser_extension");
}

}  // namespace
