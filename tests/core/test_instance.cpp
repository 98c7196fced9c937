// One copy per session on Linux: the real lock and socket in a private
// runtime folder, within one process and across real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "base/files.h"
#include "instance.h"
#include "platform/instance.h"
#include "support/callback_recorder.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    if (auto comm = read_file(task.path() / "comm"); comm && *comm == name + "\n") ++n;
  return n;
}

// Polls a real thread's state until it holds, with a generous deadline.
bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pred();
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    env_.set("XDG_RUNTIME_DIR", runtime_.string());
  }
  TempDir dir_;
  fs::path runtime_ = dir_ / "run";
  ScopedEnv env_;
};

}  // namespace

TEST_F(InstanceTest, OneHolderAtATimeAndTheNameIsFreeAfterRelease) {
  SingleInstance first, second;
  ASSERT_TRUE(first.acquire());
  EXPECT_FALSE(second.acquire());
  first.release();
  EXPECT_TRUE(second.acquire());
  first.release();  // again, and on an instance that holds nothing: no effect
  EXPECT_FALSE(first.acquire());
}

TEST_F(InstanceTest, SignalNeedsARunningCopy) {
  SingleInstance nobody;
  EXPECT_FALSE(nobody.signal(SingleInstance::SHOW));
  EXPECT_FALSE(nobody.signal(SingleInstance::QUIT));

  // A lock file and socket left by a copy that has ended count as no copy.
  {
    SingleInstance ended;
    ASSERT_TRUE(ended.acquire());
  }
  write_file_atomic(runtime_ / "ZavirOV.sock", "");
  EXPECT_FALSE(nobody.signal(SingleInstance::QUIT));

  SingleInstance running;
  ASSERT_TRUE(running.acquire());
  EXPECT_TRUE(nobody.signal(SingleInstance::SHOW));
  EXPECT_FALSE(nobody.signal("Other"));
}

TEST_F(InstanceTest, SignalsCollapseAndShowComesBeforeQuit) {
  SingleInstance running, other;
  ASSERT_TRUE(running.acquire());
  // Sent before anyone listens: kept, as an event stays set.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(other.signal(SingleInstance::QUIT));
  ASSERT_TRUE(other.signal(SingleInstance::SHOW));
  CallbackRecorder r;
  running.listen(r.on("show"), r.on("quit"));
  ASSERT_TRUE(r.wait_for_count(2));
  ASSERT_TRUE(other.signal(SingleInstance::SHOW));
  ASSERT_TRUE(r.wait_for_count(3));
  running.release();
  EXPECT_EQ(r.seen(), (std::vector<std::string>{"show", "quit", "show"}));
}

TEST_F(InstanceTest, ListenStartsOneThreadAndReleaseEndsIt) {
  SingleInstance running, other;
  CallbackRecorder r;
  running.listen(r.on("show"), r.on("quit"));  // not acquired: nothing to listen to
  ASSERT_TRUE(running.acquire());
  running.listen(r.on("show"), r.on("quit"));
  running.listen(r.on("show"), r.on("quit"));
  ASSERT_TRUE(other.signal(SingleInstance::SHOW));
  ASSERT_TRUE(r.wait_for_count(1));
  EXPECT_EQ(threads_named("pelbo-instance"), 1);
  running.release();
  EXPECT_TRUE(eventually([] { return threads_named("pelbo-instance") == 0; }));
  // A released instance does not listen again.
  running.listen(r.on("show"), r.on("quit"));
  EXPECT_EQ(threads_named("pelbo-instance"), 0);
  EXPECT_FALSE(other.signal(SingleInstance::SHOW));
}

TEST_F(InstanceTest, AWaitWithoutEndHearsSignalsAndEndsOnAnInterrupt) {
  // The listener's wait: no timeout to look again, only a signal or the
  // interrupt of a release ends it; after the interrupt every wait ends at once.
  platform::InstanceClaim claim = platform::claim_instance("PelboWait");
  ASSERT_TRUE(claim.acquired);
  ASSERT_TRUE(claim.handles);
  platform::InstanceHandles& handles = *claim.handles;
  ASSERT_TRUE(platform::signal_instance("PelboWait", platform::InstanceSignal::show));
  EXPECT_EQ(handles.wait(-1), platform::InstanceWait::show);
  auto waiting = std::async(std::launch::async, [&] { return handles.wait(-1); });
  std::thread([&] { handles.interrupt(); }).join();
  EXPECT_EQ(waiting.get(), platform::InstanceWait::timeout);
  EXPECT_EQ(handles.wait(-1), platform::InstanceWait::timeout);
}

TEST_F(InstanceTest, ReleaseFromTheQuitCallbackFreesTheName) {
  SingleInstance running, other;
  ASSERT_TRUE(running.acquire());
  std::atomic<bool> released{false};
  CallbackRecorder r;
  running.listen(r.on("show"), [&] {
    running.release();
    released = true;
    r.on("quit")();
  });
  ASSERT_TRUE(other.signal(SingleInstance::QUIT));
  ASSERT_TRUE(r.wait_for_count(1));
  EXPECT_TRUE(released);
  EXPECT_TRUE(other.acquire());
}

TEST_F(InstanceTest, ACallbackThatThrowsDoesNotEndTheListener) {
  SingleInstance running, other;
  ASSERT_TRUE(running.acquire());
  CallbackRecorder r;
  running.listen([] { throw std::runtime_error("window gone"); }, r.on("quit"));
  ASSERT_TRUE(other.signal(SingleInstance::SHOW));
  ASSERT_TRUE(other.signal(SingleInstance::QUIT));
  EXPECT_TRUE(r.wait_for_count(1));
}

TEST_F(InstanceTest, RuntimeFolderMustBePrivate) {
  // A runtime folder that others may enter is not used; the private folder
  // under /tmp named for the user takes its place.
  fs::permissions(runtime_, fs::perms::all, fs::perm_options::replace);
  const std::string name = "PelboTest" + std::to_string(::getpid());
  SingleInstance running(name);
  ASSERT_TRUE(running.acquire());
  EXPECT_FALSE(fs::exists(runtime_ / (name + ".lock")));
  fs::path fallback;
  for (const auto& e : fs::directory_iterator("/tmp"))
    if (e.path().filename().string().rfind(name + "-", 0) == 0) fallback = e.path();
  ASSERT_FALSE(fallback.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(fallback / (name + ".sock")));
  EXPECT_FALSE(SingleInstance(name).acquire());
  running.release();
  fs::remove_all(fallback);
}

// The real program as a later launch, beside a copy that holds the lock.
TEST_F(InstanceTest, LaterLaunchesOfTheProgramBesideARunningCopy) {
  const std::map<std::string, std::string> env = {
      {"HOME", dir_.path().string()},
      {"XDG_RUNTIME_DIR", runtime_.string()},
      {"LOCALAPPDATA", (dir_ / "local").string()},
  };
  auto launch = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ZAVIROV_EXE);
    return run_child({args, env});
  };

  ChildProcess holder({{INSTANCE_HOLDER_EXE, "hold"}, env});
  ASSERT_EQ(holder.read_line(), "ready");

  // A plain launch brings the running copy to the front and exits quietly.
  ChildRun plain = launch({});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.output, "");
  EXPECT_EQ(holder.read_line(), "show");

  // With --tray it exits quietly without signalling: the next signal the
  // copy hears is the quit.
  ChildRun tray = launch({"--tray"});
  EXPECT_EQ(tray.exit_code, 0);
  EXPECT_EQ(tray.output, "");
  ChildRun quit = launch({"--quit"});
  EXPECT_EQ(quit.exit_code, 0);
  EXPECT_EQ(holder.read_line(), "quit");
  EXPECT_EQ(holder.read_line(), "released");

  // No copy listens any more: --quit fails, and a plain launch takes the
  // lock at once and goes on to the first sign-in.
  ChildRun again = launch({"--quit"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.output, "");
  ChildRun first = launch({});
  EXPECT_EQ(first.exit_code, 0);
  // Without a display the sign-in window says it couldn't open.
  EXPECT_EQ(first.output.rfind("[Setup] the sign-in window couldn't open: ", 0), 0u) << first.output;

  holder.close_stdin();
  EXPECT_EQ(holder.wait(), 0);
}
