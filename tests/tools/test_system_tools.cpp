#include "tools/system_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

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

class SystemTools : public ::testing::Test {
 protected:
  fake::FakeAppsPlatform fakes;
  fake::ScopedFakeRunner runner;
  fake::FakeClock clock;
};

TEST_F(SystemTools, PowerShellGetsTheCommandAsOneArgumentAndOutputIsCut) {
  ProcessResult big = FakeProcessRunner::ok_result("  " + std::string(5000, 'x') + "\n", 1);
  big.err = std::string(1500, 'e');
  runner->answer_with([&](const ProcessOptions&) {
    clock.advance(1.234);
    return big;
  });
  Json r = execute_powershell("Get-Date; echo 'a b'", 15, clock);
  const ProcessOptions run = runner->runs().at(0);
  EXPECT_EQ(run.argv, (std::vector<std::string>{tools::powershell_program(), "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                "Bypass", "-Command", "Get-Date; echo 'a b'"}));
  EXPECT_EQ(run.timeout_sec, 15.0);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["exit_code"], 1);
  EXPECT_EQ(r["stdout"], std::string(3000, 'x') + "\n... [Output truncated]");
  EXPECT_EQ(r["stderr"], std::string(1000, 'e') + "\n... [Stderr truncated]");
  EXPECT_EQ(r["duration_sec"], 1.23);
}

TEST_F(SystemTools, PowerShellTimeOutAndStartFailure) {
  ProcessResult slow;
  slow.started = true;
  slow.timed_out = true;
  runner->default_result = slow;
  Json r = execute_powershell("Start-Sleep 20", 0, clock);
  EXPECT_EQ(runner->runs().at(0).timeout_sec, 15.0);
  EXPECT_EQ(r, (Json{{"success", false}, {"exit_code", -1}, {"stdout", ""},
                     {"stderr", "Error: Command timed out after 15 seconds."}, {"duration_sec", 15.0}}));
  EXPECT_EQ(execute_powershell("x", 2.5, clock)["stderr"], "Error: Command timed out after 2.5 seconds.");
  execute_powershell("x", std::numeric_limits<double>::infinity(), clock);  // no usable time-out: the default
  EXPECT_EQ(runner->runs().back().timeout_sec, 15.0);

  runner->default_result = FakeProcessRunner::not_started("powershell.exe was not found");
  Json missing = execute_powershell("x", std::nullopt, clock);
  EXPECT_EQ(missing["exit_code"], -1);
  EXPECT_EQ(missing["stderr"], "Execution error: powershell.exe was not found");
}

#ifndef _WIN32
TEST(PowerShellStandIn, RealProgramOnPath) {
  PELBO_REQUIRE(fake::real_process_runner_works(), "a process runner that starts programs");
  fake::TempDir bin;
  auto script = bin.write("powershell.exe",
                          "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n"
                          "head -c 5000 /dev/zero | tr '\\0' y\nexit 3\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  fake::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  Json r = execute_powershell("Write-Output \"hi there\"");
  EXPECT_EQ(r["exit_code"], 3);
  const std::string out = r["stdout"];
  EXPECT_TRUE(out.starts_with("[-NoProfile]\n[-NonInteractive]\n[-ExecutionPolicy]\n[Bypass]\n[-Command]\n"
                              "[Write-Output \"hi there\"]\n"))
      << out;
  EXPECT_TRUE(out.ends_with("y\n... [Output truncated]"));
}
#endif

TEST_F(SystemTools, OpenUrlAddsTheSchemeAndFocusesTheBrowser) {
  fakes.windows->windows = {{4, "Start - Microsoft Edge", 10, true, false}};
  fakes.processes->rows = {{10, "msedge.exe", ""}};
  struct Case {
    const char* given;
    const char* opened;
  } cases[] = {{"example.com/a", "https://example.com/a"}, {" http://x.org ", "http://x.org"},
               {"https://y.net", "https://y.net"}};
  for (const auto& c : cases) {
    Json r = open_url(c.given, clock);
    EXPECT_EQ(r, (Json{{"success", true}, {"url", c.opened}, {"message", std::string("Opened ") + c.opened + " in browser"}}));
    EXPECT_EQ(fakes.catalog->opened.back(), c.opened);
  }
  EXPECT_EQ(fakes.windows->front, 4u);
  EXPECT_EQ(clock.sleeps().at(0), 0.3);

  fakes.catalog->refuse_open.insert("https://bad");
  EXPECT_EQ(open_url("bad", clock)["error"], "Failed to open URL 'bad': The system cannot find the file specified.");
}

TEST_F(SystemTools, StatusHasThePartsThatCouldBeRead) {
  fakes.readings->cpu = {{100, 200}, {150, 300}};
  fakes.windows->windows = {{9, "Inbox - Mail", 1, true, false}};
  fakes.windows->front = 9;
  Json r = get_system_status(clock);
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["status"], (Json{{"cpu_percent", 50.0},
                               {"memory", {{"total_gb", 16.0}, {"used_gb", 12.0}, {"percent", 75.0}}},
                               {"disk_c", {{"free_gb", 25.0}, {"percent_used", 75.0}}},
                               {"active_window", "Inbox - Mail"}}));
  EXPECT_EQ(clock.sleeps(), std::vector<double>{0.1});

  fakes.readings->battery_reading = platform::BatteryReading{81, true};
  fakes.readings->fail_at = "disk";
  Json failed = get_system_status(clock)["status"];
  EXPECT_EQ(failed["battery"], (Json{{"percent", 81.0}, {"power_plugged", true}}));
  EXPECT_FALSE(failed.contains("disk_c"));
  EXPECT_EQ(failed["reading_error"], "drive not ready");
  EXPECT_TRUE(failed.contains("memory"));
}

}  // namespace

namespace {

TEST(SystemStatusReal, ThisMachinesReadings) {
  fake::FakeClock clock;
  Json status = get_system_status(clock)["status"];
  EXPECT_FALSE(status.contains("reading_error")) << status.dump();
  EXPECT_GE(status["cpu_percent"].get<double>(), 0.0);
  EXPECT_GT(status["memory"]["total_gb"].get<double>(), 0.0);
  EXPECT_LE(status["memory"]["used_gb"].get<double>(), status["memory"]["total_gb"].get<double>());
  EXPECT_GT(status["disk_c"]["percent_used"].get<double>(), 0.0);
}

}  // namespace
