// The kernel process snapshot and the sampler on the Windows backend.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>

#include "platform/process_snapshot.h"
#include "support/sampler_checks.h"

using namespace pelbo;

namespace {

// Started as a child by the tests below: spins or sleeps until ended.
const int child_role = [] {
  const char* role = std::getenv("PELBO_TEST_CHILD");
  if (!role) return 0;
  static std::atomic<unsigned long> spins{0};
  if (std::strcmp(role, "busy") == 0)
    for (;;) spins.fetch_add(1, std::memory_order_relaxed);
  Sleep(INFINITE);
  return 0;
}();

class Child {
 public:
  explicit Child(const char* role) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableA("PELBO_TEST_CHILD", role);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\"";
    EXPECT_TRUE(CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_));
    SetEnvironmentVariableA("PELBO_TEST_CHILD", nullptr);
  }
  ~Child() {
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  uint64_t pid() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_{};
};

TEST(ProcessSnapshot, HoldsThisProcess) {
  auto snap = platform::raw_snapshot();
  ASSERT_TRUE(snap);
  bool found = false;
  for (auto& [pid, p] : *snap)
    if (pid == GetCurrentProcessId()) {
      found = true;
      EXPECT_EQ(p.name, "test_win32.exe");
      EXPECT_GE(p.threads, 1u);
      EXPECT_GT(p.working_set, 0u);
      EXPECT_GT(p.create_time, 0u);
    }
  EXPECT_TRUE(found);
}

TEST(ProcessSampler, BusyChildShowsCpuOnTheFirstSampleAndASleepingOneNone) {
  Child busy("busy");
  Child idle("idle");
  // Wait until the busy child has used some CPU time and the sleeping one
  // has finished starting (its CPU time holds still).
  uint64_t idle_cpu = ~0ull;
  for (int i = 0; i < 400; ++i) {
    auto snap = platform::raw_snapshot();
    bool running = false, settled = false;
    for (auto& [pid, p] : *snap) {
      if (pid == busy.pid() && p.cpu_time > 1000000) running = true;
      if (pid == idle.pid()) {
        settled = p.cpu_time == idle_cpu;
        idle_cpu = p.cpu_time;
      }
    }
    if (running && settled) break;
    Sleep(100);
  }
  pelbo::testing::expect_busy_and_sleeping(busy.pid(), idle.pid(), "test_win32.exe");
}

TEST(ProcessSnapshot, BufferGrowth) {
  // Mismatches grow the buffer to the larger of twice the size and the
  // needed size plus 64 KiB.
  std::vector<uint32_t> sizes;
  auto grows = platform::query_with_growth([&](void*, uint32_t size, uint32_t* needed) -> uint32_t {
    sizes.push_back(size);
    *needed = sizes.size() == 1 ? 5u << 20 : 0;
    return sizes.size() < 3 ? 0xC0000004u : 0;
  });
  ASSERT_TRUE(grows);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{1u << 20, (5u << 20) + 65536, (10u << 20) + 131072}));
  EXPECT_EQ(grows->size(), (10u << 20) + 131072);

  int calls = 0;
  EXPECT_FALSE(platform::query_with_growth([&](void*, uint32_t, uint32_t* needed) -> uint32_t {
    ++calls;
    *needed = 0;
    return 0xC0000004u;
  }));
  EXPECT_EQ(calls, 6);
  EXPECT_FALSE(platform::query_with_growth([](void*, uint32_t, uint32_t*) -> uint32_t { return 0xC0000022u; }));
}

TEST(ProcessSnapshot, RecordWalk) {
  // Three records: the idle process without a name, a named one, and a
  // later record with the same id that replaces it.
  const size_t rec = sizeof(SYSTEM_PROCESS_INFORMATION), names = 3 * rec;
  std::vector<unsigned char> buf(names + 64, 0);
  auto put = [&](size_t at, uintptr_t pid, ULONG next, const wchar_t* name, ULONG threads, LONGLONG cpu) {
    SYSTEM_PROCESS_INFORMATION r{};
    r.NextEntryOffset = next;
    r.NumberOfThreads = threads;
    r.UniqueProcessId = reinterpret_cast<HANDLE>(pid);
    r.UserTime.QuadPart = cpu;
    r.KernelTime.QuadPart = 5;
    r.CreateTime.QuadPart = 77;
    r.VirtualMemoryCounters.WorkingSetSize = 4096;
    if (name) {
      size_t bytes = wcslen(name) * sizeof(wchar_t);
      std::memcpy(buf.data() + names, name, bytes);
      r.ImageName.Buffer = reinterpret_cast<PWSTR>(buf.data() + names);
      r.ImageName.Length = static_cast<USHORT>(bytes);
    }
    std::memcpy(buf.data() + at, &r, rec);
  };
  put(0, 0, rec, nullptr, 8, 100);
  put(rec, 42, rec, L"app.exe", 3, 10);
  put(2 * rec, 42, 0, L"app.exe", 4, 20);
  auto snap = platform::walk_process_records(buf);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->size(), 2u);
  EXPECT_EQ((*snap)[0].second.name, "System Idle Process");
  EXPECT_EQ((*snap)[1].first, 42u);
  EXPECT_EQ((*snap)[1].second.name, "app.exe");
  EXPECT_EQ((*snap)[1].second.threads, 4u);
  EXPECT_EQ((*snap)[1].second.cpu_time, 25u);
  EXPECT_EQ((*snap)[1].second.create_time, 77u);
  EXPECT_EQ((*snap)[1].second.working_set, 4096u);

  // A next offset running past the buffer is a damaged snapshot.
  put(2 * rec, 42, 4096, L"app.exe", 4, 20);
  EXPECT_FALSE(platform::walk_process_records(buf));
}

}  // namespace
