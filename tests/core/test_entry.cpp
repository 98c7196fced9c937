// The entry point: the launch order and its texts, through the real program
// on temporary home, runtime and data folders; console mode's Ctrl+C in
// process.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>

#include "base/paths.h"
#include "base/process.h"
#include "entry.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_.path().string()}, {"XDG_RUNTIME_DIR", runtime_.string()}, {"LOCALAPPDATA", local_.string()}};
  }
  ChildRun launch(std::vector<std::string> args, bool no_console = false,
                  std::map<std::string, std::string> extra_env = {}) const {
    args.insert(args.begin(), ZAVIROV_EXE);
    auto e = env();
    e.insert(extra_env.begin(), extra_env.end());
    return run_child({args, e, no_console});
  }

  TempDir dir_;
  fs::path runtime_ = dir_ / "run";
  fs::path local_ = dir_ / "local";
  fs::path data_ = local_ / "ZavirOV";
  fs::path autostart_ = dir_ / ".config" / "autostart";
};

std::string expected_command() { return "\"" + fs::weakly_canonical(ZAVIROV_EXE).string() + "\" --tray"; }

}  // namespace

TEST_F(LaunchTest, EnablingWinsOverDisablingAndTellsTheCommand) {
  dir_.write(".config/autostart/PelboVoiceAssistant.desktop", "[Desktop Entry]\nExec=/opt/old/assistant\n");
  ChildRun r = launch({"--disable-autostart", "--enable-autostart"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "Pelbo PC will start in the tray when you sign in.\n" + expected_command() +
                          "\nReplaced the old Pelbo assistant's startup entry.\n");
  EXPECT_TRUE(fs::exists(autostart_ / "ZavirOV.desktop"));
  EXPECT_FALSE(fs::exists(autostart_ / "PelboVoiceAssistant.desktop"));
  EXPECT_FALSE(fs::exists(data_ / LOG_FILE));  // autostart launches open no log, even without a console

  r = launch({"--disable-autostart", "--autostart-status"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "Pelbo PC won't start automatically any more.\n");
  EXPECT_FALSE(fs::exists(autostart_ / "ZavirOV.desktop"));
  EXPECT_EQ(launch({"--disable-autostart"}).exit_code, 0);  // nothing left to remove: still success
}

TEST_F(LaunchTest, AFailedEnableTellsTheErrorAndExitsWithOne) {
  dir_.write(".config/autostart", "a file where the folder belongs");
  ChildRun r = launch({"--enable-autostart"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output.rfind("Couldn't write the startup entry: ", 0), 0u) << r.output;
}

TEST_F(LaunchTest, AutostartStatusLines) {
  const std::string cmd = expected_command();
  const struct {
    const char* name;
    std::string entry;   // ZavirOV.desktop, none when empty
    std::string legacy;  // PelboVoiceAssistant.desktop, none when empty
    std::string told;
  } cases[] = {
      {"no entry", "", "", "Start with Windows: off\n"},
      {"on", "[Desktop Entry]\nExec=" + cmd + "\n", "", "Start with Windows: on\nCommand: " + cmd + "\n"},
      {"switched off", "[Desktop Entry]\nExec=" + cmd + "\nHidden=true\n", "",
       "Start with Windows: off\nCommand: " + cmd + "\nSwitched off in Task Manager > Startup apps.\n"},
      {"old assistant too", "[Desktop Entry]\nExec=/old/place/ZavirOV --tray\n",
       "[Desktop Entry]\nExec=assistant.exe\n",
       "Start with Windows: on\nCommand: /old/place/ZavirOV --tray\nOld assistant entry still present: "
       "assistant.exe\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(autostart_);
    if (!c.entry.empty()) dir_.write(".config/autostart/ZavirOV.desktop", c.entry);
    if (!c.legacy.empty()) dir_.write(".config/autostart/PelboVoiceAssistant.desktop", c.legacy);
    ChildRun r = launch({"--autostart-status"});
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.output, c.told) << c.name;
  }
}

TEST_F(LaunchTest, TheDeviceKeyDecidesBetweenSignInAndTheWindow) {
  // The children have no display, so the sign-in window says it couldn't open.
  const std::string sign_in =
      "[Setup] the sign-in window couldn't open: no display name and no $DISPLAY environment variable\n";
  const std::string window =
      "[-] The window couldn't open: no display name and no $DISPLAY environment variable\n";
  const struct {
    std::string token;
    std::vector<std::string> args;
    std::string told;
  } cases[] = {
      {std::string(19, 'k'), {}, sign_in},
      {std::string(20, ' '), {}, sign_in},
      {std::string(19, 'k'), {"--tray"}, window},  // --tray never opens the sign-in window
      {"  " + std::string(20, 'k') + "  ", {}, window},
  };
  for (const auto& c : cases) {
    ChildRun r = launch(c.args, false, {{"PELBO_REMOTE_TOKEN", c.token}});
    EXPECT_EQ(r.exit_code, 0) << "[" << c.token << "]";
    EXPECT_EQ(r.output, c.told) << "[" << c.token << "]";
  }
}

// Console mode against the test hub: the banner, the connection, and Ctrl+C
// ends it with its line. The other switches are never looked at.
TEST_F(LaunchTest, ConsoleModeComesFirstAndEndsOnCtrlC) {
  pelbo::testing::TestHub hub;
  auto e = env();
  e["PELBO_SERVER_URL"] = hub.ws_url();
  e["PELBO_REMOTE_TOKEN"] = "console-key-0123456789";
  e["PELBO_HEARTBEAT_SEC"] = "0.5";
  e["PELBO_PC_NAME"] = "Work Laptop";
  pelbo::testing::ChildProcess child({{ZAVIROV_EXE, "--cli", "--quit", "--enable-autostart"}, e});
  std::string out;
  while (auto line = child.read_line()) {
    out += *line + "\n";
    if (line->rfind("[+] Connected", 0) == 0) break;
  }
  ASSERT_TRUE(hub.wait_until([&] { return hub.session_open(); })) << out;
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(), 0);
  out += child.read_rest();
  EXPECT_NE(out.find("[+] PELBO PC CLIENT NODE (Zero-Overhead Physical Worker)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Device Name: Work Laptop\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Server URL:  " + hub.ws_url() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Heartbeat:   every 1.0s\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\nExiting Pelbo PC Client.\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(autostart_));
  EXPECT_FALSE(fs::exists(runtime_ / "ZavirOV.lock"));
}

// Another client for this PC took over: close code 4000 ends console mode.
TEST_F(LaunchTest, ConsoleModeEndsWhenReplaced) {
  pelbo::testing::TestHub hub;
  auto e = env();
  e["PELBO_SERVER_URL"] = hub.ws_url();
  e["PELBO_REMOTE_TOKEN"] = "console-key-0123456789";
  pelbo::testing::ChildProcess child({{ZAVIROV_EXE, "--cli"}, e});
  ASSERT_TRUE(hub.wait_until([&] { return hub.session_open(); }));
  hub.close(4000, "replaced");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(hub.sessions(), 1);  // it did not come back
}

TEST_F(LaunchTest, WithoutAConsoleEverythingLandsInTheLogFile) {
  ChildRun r = launch({"extra word", "it's"}, true);
  EXPECT_EQ(r.exit_code, 0);
  std::string log = read_text(data_ / LOG_FILE);
  std::regex header(
      "^\n==== Pelbo PC \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d pid \\d+ args \\['extra word', \"it's\"\\] ====\n");
  EXPECT_TRUE(std::regex_search(log, header)) << log;
  EXPECT_NE(log.find("[Setup] the sign-in window couldn't open: "), std::string::npos) << log;

  // A console launch writes none.
  fs::remove(data_ / LOG_FILE);
  EXPECT_EQ(launch({}).exit_code, 0);
  EXPECT_FALSE(fs::exists(data_ / LOG_FILE));
}

TEST_F(LaunchTest, TheLogRotatesOnlyAboveTwoMillionBytes) {
  for (uintmax_t size : {uintmax_t(2'000'001), uintmax_t(2'000'000)}) {
    fs::remove_all(data_);
    dir_.write("local/ZavirOV/pelbo-pc.log", std::string(size, 'x'));
    dir_.write("local/ZavirOV/pelbo-pc.old.log", "older");
    EXPECT_EQ(launch({"--quit"}, true).exit_code, 1);  // no copy runs
    const bool rotated = size > LOG_ROTATE_BYTES;
    EXPECT_EQ(fs::file_size(data_ / OLD_LOG_FILE), rotated ? size : 5u) << size;
    EXPECT_EQ(fs::file_size(data_ / LOG_FILE) > size, !rotated) << size;
    EXPECT_EQ(read_text(data_ / LOG_FILE).find("==== Pelbo PC "), rotated ? 1u : size + 1) << size;
  }
}

TEST(Entry, LogHeaderQuotesEachWord) {
  EXPECT_EQ(log_header("2026-01-02 03:04:05", 42, {}), "==== Pelbo PC 2026-01-02 03:04:05 pid 42 args [] ====");
  EXPECT_EQ(log_header("t", 1, {"--tray", "a\\b", "say \"hi\"", "it's \"x\"", "tab\there"}),
            "==== Pelbo PC t pid 1 args ['--tray', 'a\\\\b', 'say \"hi\"', 'it\\'s \"x\"', 'tab\\there'] ====");
}

// A first sign-in in this process, with the windows and the fresh copy's
// start replaced: the lock is free by the time the fresh copy starts.
TEST_F(LaunchTest, AfterASignInAFreshCopyStartsWithTheLockFree) {
  ScopedEnv env("XDG_RUNTIME_DIR", runtime_.string());
  env.set("PELBO_REMOTE_TOKEN", std::nullopt);
  env.set("PELBO_HUB_URL", "https://hub.example");
  struct Runner : ProcessRunner {
    std::optional<DetachedOptions> started;
    bool lock_free = false;
    DetachedResult start_detached(const DetachedOptions& options) override {
      started = options;
      lock_free = SingleInstance().acquire();
      return {.started = true};
    }
  };
  for (bool signed_in : {true, false}) {
    auto runner = std::make_shared<Runner>();
    set_process_runner(runner);
    EntryHooks hooks = default_entry_hooks();
    std::string hub;
    bool window = false;
    hooks.run_setup = [&](const std::string&, const std::string&, const std::string& default_hub) {
      hub = default_hub;
      EXPECT_FALSE(SingleInstance().acquire());  // held while the sign-in window runs
      return signed_in;
    };
    hooks.run_window = [&](bool, SingleInstance&) { window = true; };
    EXPECT_EQ(pelbo_main({"extra"}, hooks), 0);
    set_process_runner(nullptr);
    EXPECT_EQ(hub, "https://hub.example");
    EXPECT_FALSE(window);
    ASSERT_EQ(runner->started.has_value(), signed_in);
    if (!signed_in) continue;
    EXPECT_TRUE(runner->lock_free);
    EXPECT_EQ(runner->started->argv, (std::vector<std::string>{executable_path().string(), "extra"}));
  }
}

// Console mode around the engine: Ctrl+C asks the engine to stop, and the
// launch says goodbye; an engine that ends by itself (close code 4000) ends
// console mode without it.
TEST(Entry, CtrlCStopsTheEngineAndSaysGoodbye) {
  config::Settings settings;
  settings.device_name = "Desk";
  for (bool interrupt : {true, false}) {
    EntryHooks hooks;
    bool stopped = false;
    hooks.run_console_engine = [&](const config::Settings& s, std::stop_token stop) {
      EXPECT_EQ(s.device_name, "Desk");
      if (!interrupt) return;
      ::raise(SIGINT);
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      stopped = cv.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; }) || stop.stop_requested();
    };
    ::testing::internal::CaptureStdout();
    run_pc_client(settings, hooks);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(stopped, interrupt);
    std::string banner;
    for (const std::string& line : console_banner(settings)) banner += line + "\n";
    EXPECT_EQ(out, banner + (interrupt ? "\nExiting Pelbo PC Client.\n" : ""));
  }
  // The process's own handling is back: SIGINT is not caught any more.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}
