#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/env.h"
#include "base/process.h"
#include "support/command_line_cases.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;

namespace {

ProcessResult run(std::vector<std::string> argv, ProcessOptions options = {}) {
  options.argv = std::move(argv);
  return ProcessRunner().run(options);
}

ProcessResult sh(const std::string& script, ProcessOptions options = {}) {
  return run({"sh", "-c", script}, std::move(options));
}

// A live process that is not merely a zombie waiting to be reaped.
bool process_alive(long long pid) {
  if (::kill(pid_t(pid), 0) != 0) return false;
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  auto close_paren = stat->rfind(')');
  return close_paren == std::string::npos || stat->substr(close_paren + 2, 1) != "Z";
}

// Waits on a real process with a generous deadline.
bool wait_until_gone(long long pid) {
  for (int i = 0; i < 1000 && process_alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !process_alive(pid);
}

}  // namespace

TEST(Process, TimeOutEndsTheWholeTreeEvenWhenItIgnoresSigterm) {
  // The shell and its background grandchild both ignore SIGTERM, so only the
  // SIGKILL that follows ends them.
  // The shell writes "ready" once its trap is set and the grandchild runs.
  // Without that line the time-out came first and proved nothing, so the
  // run is repeated with a longer one.
  ProcessResult r;
  auto took = std::chrono::steady_clock::duration{};
  for (double timeout = 0.5; timeout <= 16; timeout *= 2) {
    auto start = std::chrono::steady_clock::now();
    r = sh("trap '' TERM; sleep 300 & echo $!; echo ready; sleep 300", {.timeout_sec = timeout});
    took = std::chrono::steady_clock::now() - start;
    if (r.out.find("ready") != std::string::npos) break;
  }
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_NE(r.out.find("ready"), std::string::npos) << "the shell never got ready";
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_LT(took, std::chrono::seconds(60));  // not the children's own 300 s
  long long grandchild = std::stoll(r.out);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(wait_until_gone(grandchild)) << "grandchild " << grandchild << " survived";
}

TEST(Process, ExitCodes) {
  struct Case {
    std::string script;
    int code;
  };
  for (const Case& c : std::vector<Case>{{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -1}}) {
    auto r = sh(c.script);
    EXPECT_TRUE(r.started) << c.script;
    EXPECT_FALSE(r.timed_out) << c.script;
    EXPECT_EQ(r.exit_code, c.code) << c.script;
  }
  auto quick = sh("exit 4", {.timeout_sec = 30});
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.exit_code, 4);
}

TEST(Process, StdinRoundTripLargerThanAPipeWhileStderrFills) {
  // Both the input and the error output far exceed a pipe's buffer: the
  // runner must feed and drain at once or it deadlocks.
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "line " + std::to_string(i) + "\n";
  auto r = sh("tee /dev/stderr", {.stdin_data = input, .max_stdout = 64 << 20, .max_stderr = 64 << 20});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out == input) << r.out.size() << " of " << input.size();
  EXPECT_TRUE(r.err == input) << r.err.size() << " of " << input.size();

  // Without input the child reads an empty stream, never the terminal.
  auto empty = run({"cat"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");

  // A child that ends without reading its input is no error for the runner.
  auto unread = sh("exit 0", {.stdin_data = std::string(1 << 20, 'x')});
  EXPECT_TRUE(unread.started);
  EXPECT_EQ(unread.exit_code, 0);
}

TEST(Process, EnvironmentOverlayAndRemoval) {
  ScopedEnv env;
  env.set("PELBO_TEST_GONE", "inherited");
  env.set("PELBO_TEST_REPLACED", "old");
  env.set("PELBO_TEST_KEPT", "kept");
  auto r = run({"env"}, {.env = {{"PELBO_TEST_REPLACED", "new"}, {"PELBO_TEST_ADDED", "two words = fine"}},
                         .env_remove = {"PELBO_TEST_GONE", "PELBO_TEST_NEVER_SET"}});
  ASSERT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.out.find("PELBO_TEST_GONE="), std::string::npos);
  EXPECT_EQ(r.out.find("PELBO_TEST_REPLACED=old"), std::string::npos);
  EXPECT_NE(r.out.find("\nPELBO_TEST_REPLACED=new\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nPELBO_TEST_ADDED=two words = fine\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nPELBO_TEST_KEPT=kept\n"), std::string::npos);
}

TEST(Process, ChildrenStartWhileAnotherThreadChangesTheEnvironment) {
  ScopedEnv env("PELBO_TEST_KEPT", "kept");
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done; ++i) {
      const std::string key = "PELBO_TEST_CHURN_" + std::to_string(i % 64);
      set_env(key, i % 2 ? std::optional<std::string>("x") : std::nullopt);
    }
    for (int i = 0; i < 64; ++i) set_env("PELBO_TEST_CHURN_" + std::to_string(i), std::nullopt);
  });
  for (int i = 0; i < 20; ++i) {
    auto r = run({"env"});
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_NE(r.out.find("\nPELBO_TEST_KEPT=kept\n"), std::string::npos);
  }
  done = true;
  changer.join();
}

TEST(Process, OutputCapsKeepTheStartAndFlagTheRest) {
  struct Case {
    size_t produced, cap;
    bool truncated;
  };
  for (const Case& c : std::vector<Case>{{100000, 1000, true}, {1000, 1000, false}, {999, 1000, false}, {1, 0, true}}) {
    std::string n = std::to_string(c.produced);
    auto r = sh("head -c " + n + " /dev/zero | tr '\\0' o; head -c " + n + " /dev/zero | tr '\\0' e >&2",
                {.max_stdout = c.cap, .max_stderr = c.cap});
    std::string expected_size = n + " capped at " + std::to_string(c.cap);
    EXPECT_EQ(r.exit_code, 0) << expected_size;
    EXPECT_EQ(r.out, std::string(std::min(c.produced, c.cap), 'o')) << expected_size;
    EXPECT_EQ(r.err, std::string(std::min(c.produced, c.cap), 'e')) << expected_size;
    EXPECT_EQ(r.out_truncated, c.truncated) << expected_size;
    EXPECT_EQ(r.err_truncated, c.truncated) << expected_size;
  }
}

TEST(Process, ProgramsThatCannotStartSaySo) {
  TempDir dir;
  auto not_executable = dir.write("plain.txt", "text");
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> cwd;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"pelbo-no-such-program"}, {}, "Couldn't start pelbo-no-such-program: the program wasn't found."},
      {{not_executable.string()}, {}, "Couldn't start " + not_executable.string() + ": the program wasn't found."},
      {{"true"}, (dir / "missing").string(), "Couldn't start true: the folder " + (dir / "missing").string() +
                                                 " doesn't exist."},
      {{}, {}, "No program was given to start."},
  };
  for (const Case& c : cases) {
    auto r = run(c.argv, {.cwd = c.cwd});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.error, c.error);
    auto d = ProcessRunner().start_detached({.argv = c.argv, .cwd = c.cwd});
    EXPECT_FALSE(d.started);
    EXPECT_EQ(d.error, c.error);
  }
}

TEST(Process, WorkingFolderAndProgramLookup) {
  TempDir dir;
  auto r = run({"pwd"}, {.cwd = dir.path().string()});
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");

  // The program is looked up on the PATH the child is given.
  auto tool = dir.write("bin/pelbo-test-tool", "#!/bin/sh\necho found \"$@\"\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  auto found = run({"pelbo-test-tool", "a b"}, {.env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}}});
  EXPECT_EQ(found.out, "found a b\n") << found.error;
  EXPECT_FALSE(find_program("pelbo-test-tool"));
  EXPECT_EQ(std::filesystem::path(find_program("sh").value_or("")).filename(), "sh");
  // A relative program path means the caller's folder, not the child's.
  auto here = run({"./bin/pelbo-test-tool", "x"}, {.cwd = "/"});
  EXPECT_FALSE(here.started);
  auto old_folder = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  here = run({"./bin/pelbo-test-tool", "x"}, {.cwd = "/"});
  std::filesystem::current_path(old_folder);
  EXPECT_EQ(here.out, "found x\n") << here.error;
}

TEST(Process, ChildInheritsNoOtherDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  auto r = sh("ls /proc/$$/fd");
  ::close(57);
  ::close(leaked);
  EXPECT_EQ(r.out, "0\n1\n2\n");
}

// A program started without standard input and output gets its pipes in
// those slots; the child still sees each stream where it belongs.
TEST(Process, PipesInTheStandardSlotsStillReachTheChild) {
  const int saved_in = ::dup(0), saved_out = ::dup(1);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  ::close(0);
  ::close(1);
  auto r = ProcessRunner().run({.argv = {"sh", "-c", "cat; echo to-err >&2"}, .stdin_data = "fed", .timeout_sec = 20});
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.out, "fed");
  EXPECT_EQ(r.err, "to-err\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Process, DetachedChildRunsOnAndIsNoZombieOfOurs) {
  TempDir dir;
  auto pid_file = dir / "pid";
  auto done_file = dir / "done";
  auto d = ProcessRunner().start_detached(
      {.argv = {"sh", "-c", "echo $$ > \"$PELBO_PID_FILE\"; sleep 0.2; echo ok > done"},
       .env = {{"PELBO_PID_FILE", pid_file.string()}},
       .cwd = dir.path().string()});
  ASSERT_TRUE(d.started) << d.error;
  ASSERT_GT(d.pid, 0);
  ASSERT_TRUE(wait_until_gone(d.pid));
  EXPECT_EQ(read_file(pid_file), std::to_string(d.pid) + "\n");
  EXPECT_EQ(read_file(done_file), "ok\n");
  // It was never a child of this process: nothing here to reap.
  EXPECT_EQ(::waitpid(pid_t(d.pid), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Process, InstalledRunnerIsTheOneHandedOut) {
  struct Fake : ProcessRunner {
    ProcessResult run(const ProcessOptions&) override { return {.started = true, .exit_code = 7}; }
  };
  auto fake = std::make_shared<Fake>();
  set_process_runner(fake);
  EXPECT_EQ(&process_runner(), fake.get());
  EXPECT_EQ(process_runner().run({}).exit_code, 7);
  set_process_runner(nullptr);
  EXPECT_NE(&process_runner(), fake.get());
  EXPECT_EQ(process_runner().run({.argv = {"true"}}).exit_code, 0);
}

TEST(WindowsCommandLine, RoundTrips) {
  for (const auto& args : pelbo::testing::COMMAND_LINE_ROUND_TRIPS) {
    std::string line = windows_command_line(args);
    EXPECT_EQ(split_windows_command_line(line), args) << line;
  }
  // Only what needs it is quoted.
  EXPECT_EQ(windows_command_line({"C:\\Tools\\git.exe", "log", "-n", "5"}), "C:\\Tools\\git.exe log -n 5");
  EXPECT_EQ(windows_command_line({"C:\\My Tools\\x.exe", "a b", "", "c\\"}), "\"C:\\My Tools\\x.exe\" \"a b\" \"\" c\\");
  EXPECT_EQ(windows_command_line({"p", "say \"hi\"\\"}), "p \"say \\\"hi\\\"\\\\\"");
  // A program name cannot hold a quote; it is dropped rather than let it
  // end the name early.
  EXPECT_EQ(split_windows_command_line(windows_command_line({"a\"b c", "x"})), (std::vector<std::string>{"ab c", "x"}));
  EXPECT_EQ(windows_command_line({}), "");
}

TEST(WindowsCommandLine, SplitsAsCommandLineToArgvW) {
  for (const auto& c : pelbo::testing::COMMAND_LINE_SPLITS)
    EXPECT_EQ(split_windows_command_line(c.line), c.args) << c.line;
  EXPECT_TRUE(split_windows_command_line("").empty());
}
