#include "tools/power_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "support/fake_apps_platform.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/fake_screen.h"

using namespace pelbo;
using namespace pelbo::tools;
namespace fake = pelbo::testing;
using fake::FakeProcessRunner;

namespace {

class PowerTools : public ::testing::Test {
 protected:
  fake::FakeAppsPlatform fakes;
  fake::ScopedFakeRunner runner;
  fake::FakeClock clock;
};

TEST_F(PowerTools, ShutdownAndRestartRunTheShutdownProgram) {
  Json r = shutdown_system();
  EXPECT_EQ(r, (Json{{"success", true}, {"action", "shutdown"},
                     {"message", "Computer will shut down in 30 seconds. Say 'cancel shutdown' to abort."},
                     {"delay_sec", 30}}));
  EXPECT_EQ(runner->runs().at(0).argv,
            (std::vector<std::string>{"shutdown", "/s", "/t", "30", "/c", "Shutdown initiated by Pelbo"}));
  Json restart = restart_system("45");
  EXPECT_EQ(restart["message"], "Computer will restart in 45 seconds.");
  EXPECT_EQ(runner->runs().at(1).argv,
            (std::vector<std::string>{"shutdown", "/r", "/t", "45", "/c", "Restart initiated by Pelbo"}));
}

TEST_F(PowerTools, BadDelaysAndRefusalsShutNothingDown) {
  for (Json delay : {Json("30s"), Json("-5"), Json(-5), Json(2.5), Json(""), Json(nullptr), Json(" 30")}) {
    Json r = shutdown_system(delay);
    EXPECT_EQ(r["success"], false) << delay.dump();
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("Failed to initiate shutdown: ")) << delay.dump();
  }
  EXPECT_TRUE(runner->runs().empty());

  ProcessResult refused = FakeProcessRunner::ok_result("", 1190);
  refused.err = "A system shutdown has already been scheduled.(1190)\r\n";
  runner->default_result = refused;
  EXPECT_EQ(restart_system()["error"], "Failed to initiate restart: A system shutdown has already been scheduled.(1190)");

  fakes.power->shut_down_allowed = false;
  EXPECT_EQ(shutdown_system()["error"], "Failed to initiate shutdown: Power control isn't available on this system.");
  EXPECT_EQ(runner->runs().size(), 1u);
}

TEST_F(PowerTools, CancelTellsNothingPendingApart) {
  EXPECT_EQ(cancel_shutdown(), (Json{{"success", true}, {"action", "cancel_shutdown"},
                                     {"message", "Scheduled shutdown or restart has been cancelled."}}));
  EXPECT_EQ(runner->runs().at(0).argv, (std::vector<std::string>{"shutdown", "/a"}));
  runner->default_result = FakeProcessRunner::ok_result("", 1116);
  EXPECT_EQ(cancel_shutdown(), (Json{{"success", false}, {"action", "cancel_shutdown"},
                                     {"message", "No pending shutdown was scheduled to cancel."}}));
}

TEST_F(PowerTools, Lock) {
  EXPECT_EQ(lock_workstation()["message"], "Workstation locked successfully.");
  fakes.power->lock_ok = false;
  EXPECT_EQ(lock_workstation()["error"], "Failed to lock workstation: access denied");
}

TEST_F(PowerTools, UnlockTypesThePinOnlyOnTheLockScreen) {
  fake::FakeInput input;
  fake::FakeScreen screen({{0, 0, 1920, 1080}});
  screen.cursor = platform::Point{100, 200};
  Json r = unlock_or_wake(std::string("1234 "), clock, input, screen);
  EXPECT_EQ(r, (Json{{"success", true}, {"action", "unlock"}, {"message", "Woke screen and entered PIN."}}));
  EXPECT_EQ(input.calls, (std::vector<std::string>{"move 102 202", "move 100 200", "key 32 down", "key 32 up",
                                                   "key 13 down", "key 13 up", "unicode 0031", "unicode 0032",
                                                   "unicode 0033", "unicode 0034", "key 13 down", "key 13 up"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{0.05, 0.15, 0.05, 0.2, 0.05, 0.2, 0.2, 0.04, 0.04, 0.04, 0.05}));

  for (std::optional<bool> state : {std::optional<bool>(false), std::optional<bool>()}) {
    input.calls.clear();
    fakes.power->locked = state;
    Json open = unlock_or_wake(std::string("1234"), clock, input, screen);
    EXPECT_EQ(open["action"], "wake");
    EXPECT_EQ(open["message"].get<std::string>().find("1234"), std::string::npos);
    EXPECT_EQ(input.calls, (std::vector<std::string>{"move 102 202", "move 100 200"}));
  }

  fakes.power->locked = true;
  EXPECT_EQ(unlock_or_wake(std::nullopt, clock, input, screen)["message"], "Screen awakened and lock screen dismissed.");
  input.fail_on = "key";
  EXPECT_EQ(unlock_or_wake(std::string("9"), clock, input, screen)["error"], "Failed to wake/unlock: fake failure");
  screen.cursor.reset();
  EXPECT_EQ(unlock_or_wake(std::nullopt, clock, input, screen)["error"],
            "Failed to wake/unlock: the pointer position cannot be read");
}

TEST_F(PowerTools, SleepAnswersFirstAndLogsARefusal) {
  std::mutex mutex;
  std::vector<std::string> lines;
  set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  EXPECT_EQ(sleep_system(clock), (Json{{"success", true}, {"action", "sleep"}, {"message", "Putting computer to sleep."}}));
  ASSERT_TRUE(fakes.power->wait_for_suspend(10));
  bool logged = false;
  for (int i = 0; i < 500 && !logged; ++i) {  // the thread logs right after the refusal
    {
      std::lock_guard lock(mutex);
      logged = !lines.empty();
    }
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  set_log_sink(nullptr);
  ASSERT_TRUE(logged);
  EXPECT_EQ(lines[0], "[Power] Windows refused the sleep request (is sleep disabled by policy or hibernation-only?).");
  EXPECT_EQ(clock.sleeps(), std::vector<double>{2.0});

  fakes.power->suspend_allowed = false;
  EXPECT_EQ(sleep_system(clock)["error"], "Sleep is only supported on Windows.");
}

}  // namespace
