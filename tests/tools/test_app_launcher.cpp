#include "tools/app_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/fake_apps_platform.h"
#include "support/fake_clock.h"
#include "tools/powershell.h"
#include "support/fake_process_runner.h"
#include "support/require.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::tools;
namespace fake = pelbo::testing;
using fake::FakeProcessRunner;

namespace {

const std::string CHROME = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";

class AppLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_start_apps_cache();
    runner->default_result = FakeProcessRunner::ok_result("", 1);  // PowerShell finds nothing by default
  }
  void TearDown() override { reset_start_apps_cache(); }
  void start_apps(const std::string& json) { fakes.catalog->start_apps = {true, json, ""}; }

  fake::FakeAppsPlatform fakes;
  fake::ScopedFakeRunner runner;
  fake::FakeClock clock;
};

TEST_F(AppLauncher, LinksGoToTheShellUnchanged) {
  for (std::string target : {"ms-settings:display", "Spotify:track:42", "https://Example.com/Path"}) {
    Json r = launch_windows_app(target, "", clock);
    EXPECT_EQ(r["method"], "protocol_uri") << target;
    EXPECT_EQ(r["message"], "Opened " + target);
    EXPECT_EQ(fakes.catalog->opened.back(), target);
  }
  fakes.catalog->refuse_open.insert("ms-settings:nowhere");
  Json failed = launch_windows_app("ms-settings:nowhere", "", clock);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["error"], "Failed to open URI: The system cannot find the file specified.");
  EXPECT_FALSE(failed.contains("suggestions"));
  EXPECT_EQ(fakes.catalog->start_apps_reads, 0);
}

TEST_F(AppLauncher, EmptyTargetIsRefused) {
  Json r = launch_windows_app("   ", "", clock);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["error"], "Target application name cannot be empty");
  EXPECT_TRUE(fakes.catalog->opened.empty());
  EXPECT_TRUE(runner->runs().empty());
}

TEST_F(AppLauncher, KnownPathComesFirstAndTakesArgumentsAsANewProcess) {
  fakes.catalog->files.insert(CHROME);
  fakes.catalog->registered["chrome.exe"] = "C:\\elsewhere\\chrome.exe";
  Json r = launch_windows_app(" Chrome ", "", clock);
  EXPECT_EQ(r["method"], "known_path");
  EXPECT_EQ(r["executable"], CHROME);
  EXPECT_EQ(r["target"], " Chrome ");
  EXPECT_EQ(r["message"], "Successfully launched '" + CHROME + "'");
  EXPECT_EQ(fakes.catalog->opened, std::vector<std::string>{CHROME});

  Json with_args = launch_windows_app("chrome", "--incognito", clock);
  EXPECT_EQ(with_args["method"], "known_path");
  ASSERT_EQ(runner->starts().size(), 1u);
  EXPECT_EQ(runner->starts()[0].argv, (std::vector<std::string>{CHROME, "--incognito"}));
  // The first argument follows the argument rules too: \" is a quote mark.
  launch_windows_app("chrome", "a\\\"b c", clock);
  ASSERT_EQ(runner->starts().size(), 2u);
  EXPECT_EQ(runner->starts()[1].argv, (std::vector<std::string>{CHROME, "a\"b", "c"}));
  EXPECT_EQ(fakes.catalog->opened.size(), 1u);
  EXPECT_EQ(fakes.catalog->start_apps_reads, 0);
}

TEST_F(AppLauncher, EnvironmentPartsOfKnownPathsAreExpanded) {
  const std::string local = "C:\\Users\\u\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";
  fakes.catalog->files.insert(local);
  EXPECT_EQ(find_in_common_paths("chrome"), local);
  EXPECT_EQ(find_in_common_paths("unknown"), std::nullopt);
}

TEST_F(AppLauncher, AppPathsTriesTheNameWithExe) {
  fakes.catalog->registered["winword.exe"] = "C:\\Office\\WINWORD.EXE";
  Json r = launch_windows_app("WinWord", "", clock);
  EXPECT_EQ(r["method"], "registry_app_path");
  EXPECT_EQ(r["executable"], "C:\\Office\\WINWORD.EXE");
}

TEST_F(AppLauncher, ShortcutSearchTakesAFoldersOwnFilesFirst) {
  fake::TempDir user, machine;
  user.write("A/Zoom Beta.lnk", "");
  user.write("Zoom Workplace.lnk", "");
  user.write("zoom notes.txt", "");
  machine.write("Zoom.lnk", "");
  fakes.catalog->folders = {user.path().string(), machine.path().string(), (user / "missing").string()};
  EXPECT_EQ(search_start_menu_shortcuts(" ZOOM"), (user / "Zoom Workplace.lnk").string());
  EXPECT_EQ(search_start_menu_shortcuts("beta"), (user / "A" / "Zoom Beta.lnk").string());
  EXPECT_EQ(search_start_menu_shortcuts("notes"), std::nullopt);

  Json r = launch_windows_app("zoom", "--ignored", clock);
  EXPECT_EQ(r["method"], "start_menu_shortcut");
  EXPECT_EQ(r["message"], "Successfully launched shortcut 'Zoom Workplace.lnk'");
  EXPECT_EQ(fakes.catalog->opened.back(), (user / "Zoom Workplace.lnk").string());
  EXPECT_TRUE(runner->starts().empty());
}

TEST_F(AppLauncher, StartMenuRulesPickTheRightEntry) {
  start_apps(R"([{"AppID":"nameless"},{"Name":"","AppID":"blank"},
    {"Name":"Edge Game Bar Helper","AppID":"helper"},{"Name":"Microsoft Edge","AppID":"MSEdge"},
    {"Name":"Genshin Impact","AppID":"genshin.app"},{"Name":"Notepad++","AppID":"npp"},
    {"Name":"Paint","AppID":"paint"}])");
  struct Case {
    const char* target;
    const char* app_id;
    const char* name;
  } cases[] = {
      {"edge", "MSEdge", "Microsoft Edge"},           // well-known name beats a containing entry
      {"genshin", "genshin.app", "Genshin Impact"},   // beginning of a display name
      {"paint", "paint", "Paint"},                    // exact
      {"open paint please", "paint", "Paint"},        // the name contains the display name
  };
  for (const auto& c : cases) {
    Json r = launch_windows_app(c.target, "", clock);
    EXPECT_EQ(r["method"], "start_apps_folder") << c.target;
    EXPECT_EQ(r["app_id"], c.app_id) << c.target;
    EXPECT_EQ(r["target"], c.name);
    EXPECT_EQ(fakes.catalog->opened.back(), std::string("shell:AppsFolder\\") + c.app_id);
  }
  EXPECT_EQ(fakes.catalog->start_apps_reads, 1);  // cached between launches
}

TEST_F(AppLauncher, NamelessEntriesNeverMatch) {
  start_apps(R"([{"AppID":"nameless"},{"Name":"  ","AppID":"blank"}])");
  Json r = launch_windows_app("zzz unknown", "", clock);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["error"], "Could not locate or launch application 'zzz unknown' on this system.");
  EXPECT_EQ(r["suggestions"], Json::array());
  EXPECT_TRUE(fakes.catalog->opened.empty());
}

TEST_F(AppLauncher, AtMostFiveSuggestionsSharingAWord) {
  start_apps(R"([{"Name":"Photo Alpha","AppID":"1"},{"Name":"Pro Tools","AppID":"2"},{"Name":"Photo Beta","AppID":"3"},
    {"Name":"Music","AppID":"4"},{"Name":"Photo Gamma","AppID":"5"},{"Name":"Photo Delta","AppID":"6"},
    {"Name":"Photo Omega","AppID":"7"},{"Name":"Photo Zeta","AppID":"8"}])");
  Json r = launch_windows_app("Photo Editor Pro", "", clock);
  EXPECT_EQ(r["success"], false) << r.dump();
  EXPECT_EQ(r["suggestions"], (Json{"Photo Alpha", "Pro Tools", "Photo Beta", "Photo Gamma", "Photo Delta"}));
}

TEST_F(AppLauncher, ValuesReachPowerShellThroughTheEnvironment) {
  start_apps(R"({"Name":"Fancy App","AppID":"Fancy!App"})");  // one object is a list of one
  runner->default_result = FakeProcessRunner::ok_result();
  Json r = launch_windows_app("fancy app", "--mode \"x; rm\"", clock);
  EXPECT_EQ(r["method"], "start_apps_folder");
  ASSERT_EQ(runner->runs().size(), 1u);
  const ProcessOptions run = runner->runs()[0];
  EXPECT_EQ(run.argv[0], tools::powershell_program());
  EXPECT_EQ(run.argv[1], "-NoProfile");
  EXPECT_EQ(run.env.at("PELBO_LAUNCH_TARGET"), "shell:AppsFolder\\Fancy!App");
  EXPECT_EQ(run.env.at("PELBO_LAUNCH_ARGS"), "--mode \"x; rm\"");
  EXPECT_EQ(run.argv.back().find("Fancy"), std::string::npos);
  EXPECT_EQ(run.argv.back().find("rm"), std::string::npos);

  Json ps = launch_windows_app("somethingelse", "", clock);
  EXPECT_EQ(ps["method"], "powershell_start");
  EXPECT_EQ(ps["message"], "Successfully launched 'somethingelse' via PowerShell");
  EXPECT_EQ(runner->runs().back().env.at("PELBO_LAUNCH_TARGET"), "somethingelse");
  EXPECT_EQ(runner->runs().back().timeout_sec, 5.0);
}

TEST_F(AppLauncher, StaleListIsReadAgainAndAFailedReadKeepsTheOld) {
  start_apps(R"([{"Name":"Old App","AppID":"old"}])");
  EXPECT_EQ(get_start_apps(clock).size(), 1u);
  clock.advance(599);
  get_start_apps(clock);
  EXPECT_EQ(fakes.catalog->start_apps_reads, 1);
  clock.advance(2);
  fakes.catalog->start_apps = {false, "", "Get-StartApps timed out"};
  auto apps = get_start_apps(clock);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "Old App");
  EXPECT_EQ(fakes.catalog->start_apps_reads, 2);
  start_apps("not json");
  EXPECT_EQ(get_start_apps(clock)[0].name, "Old App");
  start_apps(R"([{"Name":"New App","AppID":"new"}])");
  EXPECT_EQ(get_start_apps(clock)[0].name, "New App");
}

#ifndef _WIN32
// The real freedesktop catalog over a temporary XDG tree.
class DesktopEntries : public ::testing::Test {
 protected:
  DesktopEntries() : data_home("XDG_DATA_HOME", root.path().string()), data_dirs("XDG_DATA_DIRS", (root / "none").string()) {
    reset_start_apps_cache();
    script = root.write("bin/mark er.sh", "#!/bin/sh\necho \"$#:$1\" > \"" + (root / "marker").string() + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    root.write("applications/pelbo-marker.desktop",
               "[Desktop Entry]\nType=Application\nName=Pelbo Marker Test\nExec=\"" + script.string() +
                   "\" --from-entry %U\n");
    root.write("applications/tools/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\n");
    root.write("applications/tools/visible.desktop", "[Desktop Entry]\nType=Application\nName=Visible \\s Tool\n");
  }
  ~DesktopEntries() override { reset_start_apps_cache(); }

  fake::TempDir root;
  fake::ScopedEnv data_home, data_dirs;
  std::filesystem::path script;
};

TEST_F(DesktopEntries, ListTheXdgApplications) {
  auto apps = get_start_apps();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "Pelbo Marker Test");
  EXPECT_EQ(apps[0].app_id, "pelbo-marker.desktop");
  EXPECT_EQ(apps[1].name, "Visible   Tool");
  EXPECT_EQ(apps[1].app_id, "tools-visible.desktop");
}

TEST_F(DesktopEntries, ADesktopEntryLaunchRunsItsProgram) {
  PELBO_REQUIRE(fake::real_process_runner_works(), "a process runner that starts programs");
  Json r = launch_windows_app("pelbo-marker");
  EXPECT_EQ(r["method"], "start_menu_shortcut") << r.dump();
  const auto marker = root / "marker";
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // waiting on a real child
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(fake::read_text(marker), "1:--from-entry\n");
}
#endif

}  // namespace
