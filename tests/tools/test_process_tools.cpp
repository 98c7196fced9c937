#include "tools/process_tools.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "support/fake_apps_platform.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace pelbo;
using namespace pelbo::tools;
namespace fake = pelbo::testing;

namespace {

TEST(ProcessTools, MatchingNeedsAStemOfThreeCharacters) {
  struct Case {
    const char* target;
    const char* process;
    bool matches;
  } cases[] = {
      {"chrome", "chrome.exe", true},      {"Google Chrome", "chrome.exe", true},
      {"calculator", "CalculatorApp.exe", true}, {"code", "vscode-helper.exe", true},
      {"notepad", "notepad++.exe", true},  {"e", "chrome.exe", false},
      {"exe", "chrome.exe", false},        {"ex", "explorer.exe", false},
      {".exe", "chrome.exe", false},       {"  ", "chrome.exe", false},
      {"chrome", "", false},               {"spotify", "Spotify", true},
  };
  for (const auto& c : cases) EXPECT_EQ(process_matches(c.target, c.process), c.matches) << c.target << " / " << c.process;
}

class CloseApp : public ::testing::Test {
 protected:
  CloseApp() {
    fakes.processes->self = 500;
    fakes.processes->rows = {{4, "System", ""},           {500, "chrome_helper.exe", "C:\\pelbo\\ZavirOV.exe"},
                             {600, "explorer.exe", ""},   {700, "svchost.exe", ""},
                             {800, "chrome.exe", ""},     {801, "chrome.exe", ""},
                             {802, "Chrome.exe", ""},     {900, "", ""},
                             {901, "ZavirOV.exe", "C:\\pelbo\\ZavirOV.exe"}};
    fakes.processes->deny = {802};
  }
  fake::FakeAppsPlatform fakes;
};

TEST_F(CloseApp, EndsEveryInstanceItMayTouch) {
  Json r = close_app("chrome");
  EXPECT_EQ(r, (Json{{"success", true},
                     {"target", "chrome"},
                     {"killed_processes", 2},
                     {"message", "Successfully closed 'chrome' (2 process instances closed)."}}));
  EXPECT_EQ(fakes.processes->ended, (std::vector<long long>{800, 801}));  // never the own process 500
}

TEST_F(CloseApp, ShortOrProtectedNamesEndNothing) {
  for (std::string target : {"e", "exe", "", "   ", "explorer", "svchost", "system", "zavirov"}) {
    Json r = close_app(target);
    EXPECT_EQ(r, (Json{{"success", false},
                       {"target", target},
                       {"message", "Could not find any running process for '" + target + "'."}}))
        << target;
  }
  EXPECT_TRUE(fakes.processes->ended.empty());
}

TEST(CloseAppReal, EndsARealChildByItsNameAndNeverItself) {
  fake::TempDir dir;
  const std::string name = "pelbokid" + std::to_string(std::random_device{}() % 100000);
  const auto program = dir / name;
  std::filesystem::copy_file("/bin/sleep", program);
  std::string program_text = program.string();
  char* argv[] = {program_text.data(), const_cast<char*>("30"), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program_text.c_str(), nullptr, nullptr, argv, environ), 0);
  // The kernel names the process after a moment; wait for it on a deadline.
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    for (const auto& p : platform::processes().list()) seen = seen || (p.pid == child && p.name == name);
    if (!seen) usleep(10000);
  }
  ASSERT_TRUE(seen);

  Json r = close_app(name);
  EXPECT_EQ(r["killed_processes"], 1) << r.dump();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  const long long self = platform::processes().own_pid();
  EXPECT_EQ(self, getpid());
  for (const auto& p : platform::processes().list()) {
    if (p.pid == self) {
      EXPECT_TRUE(is_protected_process(p, p));
    }
  }
}

}  // namespace
