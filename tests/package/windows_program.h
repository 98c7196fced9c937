// The release zip of the Windows program, unpacked into a temporary folder
// whose name has a blank and an accent, as users unpack it, with the means
// to run its programs under Wine.
//
// Needs the win32 tree built with its zip (scripts/build win32), Wine and
// an X display for Wine's desktop.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "support/child_process.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"
#include "support/x11_probe.h"

namespace pelbo::testing {

inline constexpr const char* PACKAGE_KEY = "wine-console-key-0123456789";

inline std::filesystem::path win32_build() {
  const char* v = std::getenv("PELBO_WIN32_BUILD");
  return v && *v ? std::filesystem::path(v) : std::filesystem::path(PELBO_TEST_SOURCE_DIR).parent_path() / "build" / "win32";
}

inline std::filesystem::path release_zip() { return win32_build() / "dist" / ("ZavirOV-" PELBO_VERSION "-win64.zip"); }

inline std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The Wine prefix the Windows tests use.
inline std::filesystem::path wine_prefix() { return env_or("WINEPREFIX", (win32_build() / "wineprefix").string()); }

// The environment of a program under Wine: Wine's own settings, the X
// display and a UTF-8 locale (Wine spells file names in the locale's
// character set), nothing else of this process. Wine names the Windows
// user's profile folder after USER. PELBO_TEST_WINEDEBUG sets Wine's
// messages (say err+all,+winediag) when a run needs looking into.
inline std::map<std::string, std::string> wine_env(const std::filesystem::path& prefix = wine_prefix(),
                                                   const std::string& user = env_or("USER", "pelbo")) {
  return {{"HOME", env_or("HOME", "/tmp")},
          {"LANG", "C.UTF-8"},
          {"USER", user},
          {"PATH", "/usr/bin:/bin"},
          {"DISPLAY", env_or("DISPLAY", "")},
          {"WINEPREFIX", prefix.string()},
          {"WINEDEBUG", env_or("PELBO_TEST_WINEDEBUG", "-all")},
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe=d"}};
}

// The Windows spelling of a path of this machine (Wine maps Z: to /).
inline std::string windows_path(const std::filesystem::path& p) { return "Z:" + replace_all(p.string(), "/", "\\"); }

// This machine's path for a path of Wine's C: or Z: drive.
inline std::filesystem::path unix_path(const std::string& windows) {
  std::string rest = replace_all(windows.size() > 2 ? windows.substr(2) : "", "\\", "/");
  if (to_lower_ascii(windows.substr(0, 2)) == "z:") return rest;
  return std::filesystem::path(wine_env()["WINEPREFIX"]) / "drive_c" / rest.substr(rest.starts_with("/") ? 1 : 0);
}

class UnpackedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    PELBO_REQUIRE(std::filesystem::exists(release_zip()),
                  "the Windows release zip " + release_zip().string() + " (scripts/build win32)");
    PELBO_REQUIRE(access("/usr/bin/wine", X_OK) == 0, "Wine (/usr/bin/wine)");
    PELBO_REQUIRE_DISPLAY();
    // Wine starts only once the display answers, and the server keeps a
    // client through the whole test.
    display_hold_.emplace();
    ASSERT_TRUE(display_hold_->answered()) << "the X display " << env_or("DISPLAY", "") << " does not answer";
    std::filesystem::create_directories(unpacked_);
    ChildRun unzip = run_child(
        {{"/usr/bin/unzip", "-q", release_zip().string(), "-d", unpacked_.string()}, {{"PATH", "/usr/bin:/bin"}}});
    ASSERT_EQ(unzip.exit_code, 0) << unzip.output;
    folder_ = unpacked_ / ("ZavirOV-" PELBO_VERSION "-win64");
    ASSERT_TRUE(std::filesystem::exists(folder_ / "ZavirOV.exe"));
  }

  void TearDown() override {
    if (child_ && !child_->wait(0.1)) child_->signal(SIGKILL);
    std::error_code ec;
    std::filesystem::remove_all(wine_prefix() / "drive_c" / "users" / user_, ec);
  }

  // The program's settings in the program folder's .env.
  void write_settings(const std::string& server_url) {
    ASSERT_EQ(write_file_atomic(folder_ / ".env", "PELBO_SERVER_URL=" + server_url + "\nPELBO_REMOTE_TOKEN=" +
                                                      PACKAGE_KEY + "\nPELBO_HEARTBEAT_SEC=1\nPELBO_TELEMETRY=off\n"),
              "");
  }

  // The environment of the packaged program. In a prefix of the test's own
  // (whose Wine session starts with it) a Windows user of the test's own,
  // so its data folder (LOCALAPPDATA, which Wine sets from the profile
  // whatever the environment says) is the test's; in the shared prefix the
  // user its other programs run as.
  std::map<std::string, std::string> program_env(const std::filesystem::path& prefix = wine_prefix()) const {
    return prefix == wine_prefix() ? wine_env(prefix) : wine_env(prefix, user_);
  }
  // The program's data folder under Wine, in a prefix of the test's own.
  std::filesystem::path data_dir() const {
    return wine_prefix() / "drive_c" / "users" / user_ / "AppData" / "Local" / "ZavirOV";
  }

  // Starts the packaged program in console mode.
  void start(const std::string& server_url) {
    write_settings(server_url);
    child_ = std::make_unique<ChildProcess>(
        ChildOptions{{"/usr/bin/wine", (folder_ / "ZavirOV.exe").string(), "--cli"}, program_env()});
  }

  // Runs one of the win32 tree's helper programs under Wine.
  ChildRun run_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/wine", (win32_build() / "bin" / args[0]).string()};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return run_child({argv, wine_env()}, 60);
  }

  TempDir dir_;
  std::string user_ = "pelbo-" + dir_.path().filename().string();
  std::filesystem::path unpacked_ = dir_ / "Pelbo Apps \xC3\xA9t\xC3\xA9";  // "Pelbo Apps été"
  std::filesystem::path folder_;
  std::optional<X11Hold> display_hold_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace pelbo::testing
