// Recording fakes of the platform facilities that the app, window, process
// and power tools use, and a scope that installs them.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/app_catalog.h"
#include "platform/power_actions.h"
#include "platform/processes.h"
#include "platform/status_readings.h"
#include "platform/window_control.h"

namespace pelbo::testing {

class FakeProcesses final : public platform::Processes {
 public:
  std::vector<platform::ProcessEntry> rows;
  long long self = 1000;
  std::vector<long long> ended;
  std::set<long long> deny;

  std::vector<platform::ProcessEntry> list() override { return rows; }
  platform::EndOutcome end(long long pid, bool) override;
  long long own_pid() override { return self; }
};

class FakeWindowControl final : public platform::WindowControl {
 public:
  bool is_available = true;
  std::vector<platform::WindowEntry> windows;
  platform::WindowHandle front = 0;
  // Windows that the system keeps from coming to the front.
  std::set<platform::WindowHandle> refuse_front;
  std::set<std::string> activatable;  // names AppActivate succeeds on
  std::vector<std::string> calls;     // "front 7", "minimize 7", "activate x", ...

  bool available() override { return is_available; }
  std::vector<platform::WindowEntry> top_level_windows() override { return windows; }
  platform::WindowHandle foreground() override { return front; }
  std::string title_of(platform::WindowHandle window) override;
  bool bring_to_front(platform::WindowHandle window) override;
  bool minimize(platform::WindowHandle window) override;
  bool maximize(platform::WindowHandle window) override;
  bool place(platform::WindowHandle window, int left, int top, int width, int height) override;
  bool post_close(platform::WindowHandle window) override;
  bool app_activate(const std::string& name) override;
};

class FakeAppCatalog final : public platform::AppCatalog {
 public:
  std::set<std::string> files;
  std::map<std::string, std::string> registered;  // form -> path
  std::vector<std::string> folders;
  std::string suffix = ".lnk";
  platform::StartAppsRead start_apps{true, "[]", ""};
  int start_apps_reads = 0;
  std::vector<std::string> opened;
  std::set<std::string> refuse_open;

  std::string expand_environment(const std::string& text) override;
  bool is_file(const std::string& path) override { return files.count(path) > 0; }
  std::string find_registered_app(const std::vector<std::string>& forms) override;
  std::vector<std::string> shortcut_folders() override { return folders; }
  std::string shortcut_suffix() override { return suffix; }
  platform::StartAppsRead read_start_apps() override {
    ++start_apps_reads;
    return start_apps;
  }
  bool shell_open(const std::string& target, std::string& error) override;
};

class FakePowerActions final : public platform::PowerActions {
 public:
  bool lock_ok = true;
  bool shut_down_allowed = true;
  bool suspend_allowed = true;
  bool suspend_answer = false;
  std::optional<bool> locked = true;

  bool lock(std::string& error) override;
  bool can_shut_down(std::string& error) override;
  bool can_suspend() override { return suspend_allowed; }
  bool suspend() override;
  std::optional<bool> session_locked() override { return locked; }
  // Waits (on a real deadline) until suspend() has been called.
  bool wait_for_suspend(double seconds);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int suspends_ = 0;
};

class FakeStatusReadings final : public platform::StatusReadings {
 public:
  std::vector<platform::CpuTimes> cpu;  // one per call
  platform::MemoryReading mem{16ull << 30, 4ull << 30};
  std::optional<platform::BatteryReading> battery_reading;
  platform::DiskReading disk{100ull << 30, 25ull << 30};
  std::string fail_at;  // "cpu", "memory", "battery" or "disk"

  bool cpu_times(platform::CpuTimes& out, std::string& error) override;
  bool memory(platform::MemoryReading& out, std::string& error) override;
  bool battery(std::optional<platform::BatteryReading>& out, std::string& error) override;
  bool system_drive(platform::DiskReading& out, std::string& error) override;

 private:
  size_t cpu_calls_ = 0;
};

// Installs fresh fakes of these facilities and restores the system's
// backends afterwards.
struct FakeAppsPlatform {
  FakeAppsPlatform();
  ~FakeAppsPlatform();
  std::shared_ptr<FakeProcesses> processes;
  std::shared_ptr<FakeWindowControl> windows;
  std::shared_ptr<FakeAppCatalog> catalog;
  std::shared_ptr<FakePowerActions> power;
  std::shared_ptr<FakeStatusReadings> readings;
};

}  // namespace pelbo::testing
