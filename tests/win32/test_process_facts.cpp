// Facts about other processes on the Windows backend: start time, command
// line, parent and descendants of a child and its grandchild.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/process.h"
#include "platform/processes.h"

using namespace pelbo;

namespace {

std::string helper_path() {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return (std::filesystem::path(std::wstring(exe, n)).parent_path() / "child_helper.exe").string();
}

double now_seconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return double(t - 116444736000000000ull) / 1e7;
}

bool ended_within(long long pid, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    auto facts = platform::process_facts(pid);
    if (!facts || !facts->alive) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace

TEST(Win32ProcessFacts, ChildAndGrandchildAreKnownAndEndTogether) {
  auto dir = std::filesystem::temp_directory_path() / ("pelbo-facts-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  const std::string pid_file = (dir / "pids with space.txt").string();
  const double before = now_seconds();
  auto started = ProcessRunner().start_detached({.argv = {helper_path(), "spawn", pid_file}, .new_process_group = false});
  ASSERT_TRUE(started.started) << started.error;

  std::optional<std::string> pids;
  for (int i = 0; i < 500 && !(pids = read_file(pid_file)); ++i) Sleep(20);
  ASSERT_TRUE(pids) << "the helper wrote no pids";
  unsigned long child = 0, grandchild = 0;
  ASSERT_EQ(std::sscanf(pids->c_str(), "%lu %lu", &child, &grandchild), 2) << *pids;
  EXPECT_EQ(static_cast<long long>(child), started.pid);

  auto facts = platform::process_facts(child);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->alive);
  EXPECT_FALSE(facts->zombie);
  ASSERT_TRUE(facts->started);
  EXPECT_GT(*facts->started, before - 2);
  EXPECT_LT(*facts->started, now_seconds() + 2);
  // The command line as it was given (Wine answers it from the PEB).
  EXPECT_EQ(facts->argv, (std::vector<std::string>{helper_path(), "spawn", pid_file}));
  EXPECT_EQ(facts->parent, static_cast<long long>(GetCurrentProcessId()));

  auto grand = platform::process_facts(grandchild);
  ASSERT_TRUE(grand);
  EXPECT_EQ(grand->parent, static_cast<long long>(child));
  EXPECT_GE(*grand->started, *facts->started);
  EXPECT_EQ(grand->argv.size(), 2u);
  // Besides the grandchild, only the console host that serves the child.
  auto below = platform::process_descendants(child);
  EXPECT_NE(std::find(below.begin(), below.end(), static_cast<long long>(grandchild)), below.end());
  for (const auto& p : platform::processes().list()) {
    if (p.pid != static_cast<long long>(grandchild) && std::find(below.begin(), below.end(), p.pid) != below.end()) {
      EXPECT_EQ(p.name, "conhost.exe");
    }
  }

  // The tree ends as coding jobs end it: each listed process is ended.
  std::vector<long long> tree{static_cast<long long>(child)};
  for (long long pid : platform::process_descendants(child)) tree.push_back(pid);
  for (long long pid : tree) platform::processes().end(pid, false);
  EXPECT_TRUE(ended_within(child, 5000));
  EXPECT_TRUE(ended_within(grandchild, 5000));
  EXPECT_FALSE(platform::process_facts(0x7FFFFFF0).has_value());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
