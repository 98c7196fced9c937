// The process sampler: against real child processes on /proc, and on
// scripted snapshots for the interval arithmetic.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "support/fake_clock.h"
#include "support/sampler_checks.h"
#include "tools/proc_snapshot.h"

extern char** environ;

using namespace pelbo;
using platform::RawProcess;
using platform::RawSnapshot;

namespace {

// A child process ended when the test ends.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ), 0);
  }
  ~Child() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

using pelbo::testing::find_row;

TEST(ProcessSampler, BusyChildShowsCpuOnTheFirstSampleAndASleepingOneNone) {
  Child busy({"sh", "-c", "while :; do :; done"});
  Child idle({"sleep", "60"});
  // Let the busy loop get going, and the sleeping child finish starting
  // (its CPU time holds still), before the first snapshot.
  uint64_t idle_cpu = ~0ull;
  for (int i = 0; i < 200; ++i) {
    auto snap = platform::raw_snapshot();
    bool running = false, settled = false;
    for (auto& [pid, p] : *snap) {
      if (pid == uint64_t(busy.pid()) && p.cpu_time > 0) running = true;
      if (pid == uint64_t(idle.pid())) {
        settled = p.cpu_time == idle_cpu;
        idle_cpu = p.cpu_time;
      }
    }
    if (running && settled) break;
    usleep(20000);
  }

  auto rows = pelbo::testing::expect_busy_and_sleeping(busy.pid(), idle.pid(), "sleep");
  const ProcessRow* self = find_row(rows, getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->name, "test_tools");
}

TEST(RawSnapshot, CreateTimeIsStableForALiveProcessAndNewForANewOne) {
  auto first = platform::raw_snapshot();
  Child later({"sleep", "60"});
  auto second = platform::raw_snapshot();
  ASSERT_TRUE(first && second);
  auto get = [](const RawSnapshot& s, uint64_t pid) -> const RawProcess* {
    for (auto& [id, p] : s)
      if (id == pid) return &p;
    return nullptr;
  };
  const RawProcess* a = get(*first, getpid());
  const RawProcess* b = get(*second, getpid());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->create_time, b->create_time);
  const RawProcess* child = get(*second, later.pid());
  ASSERT_TRUE(child);
  EXPECT_GE(child->create_time, a->create_time);
}

// A sampler over scripted snapshots on a fake clock.
struct Scripted {
  pelbo::testing::FakeClock clock;
  std::deque<std::optional<RawSnapshot>> snapshots;
  ProcessSampler sampler{2, [this] {
                           auto s = snapshots.front();
                           snapshots.pop_front();
                           return s;
                         },
                         clock, clock};
};

RawProcess proc(const char* name, uint64_t created, uint64_t cpu, uint64_t ws = 1048576, uint32_t threads = 3) {
  return RawProcess{name, created, cpu, ws, threads};
}

TEST(ProcessSampler, IntervalArithmetic) {
  Scripted s;
  // 0.25 s on 2 processors is a capacity of 5,000,000 units.
  s.snapshots = {
      RawSnapshot{{0, proc("System Idle Process", 0, 0)},
                  {10, proc("a.exe", 1, 1000)},
                  {11, proc("reused.exe", 5, 1000)},
                  {12, proc("down.exe", 1, 900000)},
                  {13, proc("hog.exe", 1, 0)},
                  {14, proc("", 1, 0)}},
      RawSnapshot{{0, proc("System Idle Process", 0, 9000000)},
                  {10, proc("a.exe", 1, 1000 + 2500000, 3 * 1048576 + 52428)},
                  {11, proc("reused.exe", 6, 4000000)},
                  {12, proc("down.exe", 1, 100)},
                  {13, proc("hog.exe", 1, 7000000)},
                  {14, proc("", 1, 0)},
                  {15, proc("new.exe", 9, 3000000)}},
  };
  auto rows = s.sampler.sample();
  ASSERT_TRUE(rows);
  EXPECT_EQ(s.clock.sleeps(), std::vector<double>{0.25});
  ASSERT_EQ(rows->size(), 6u);  // id 0 is left out
  auto cpu_of = [&](uint64_t pid) { return find_row(*rows, pid)->cpu; };
  EXPECT_EQ(cpu_of(10), 50.0);
  EXPECT_EQ(find_row(*rows, 10)->mem_mb, 3.0);
  EXPECT_EQ(find_row(*rows, 10)->threads, 3u);
  EXPECT_EQ(cpu_of(11), 0.0);   // a new process under an old id
  EXPECT_EQ(cpu_of(12), 0.0);   // CPU time went down
  EXPECT_EQ(cpu_of(13), 100.0); // capped
  EXPECT_EQ(find_row(*rows, 14)->name, "");
  EXPECT_EQ(cpu_of(15), 0.0);   // started since the previous snapshot
  EXPECT_EQ((*rows)[0].pid, 10u);  // snapshot order
}

TEST(ProcessSampler, AFailedQueryKeepsTheLastGoodSnapshot) {
  Scripted s;
  s.snapshots = {std::nullopt, RawSnapshot{{10, proc("a", 1, 0)}}, RawSnapshot{{10, proc("a", 1, 0)}},
                 std::nullopt, RawSnapshot{{10, proc("a", 1, 10000000)}}};
  EXPECT_FALSE(s.sampler.sample());
  EXPECT_TRUE(s.clock.sleeps().empty());
  ASSERT_TRUE(s.sampler.sample());
  s.clock.advance(2.0);  // two seconds after the last good snapshot
  EXPECT_FALSE(s.sampler.sample());
  auto rows = s.sampler.sample();
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].cpu, 25.0);  // 1 s of CPU over 2 s on 2 processors
}

}  // namespace
