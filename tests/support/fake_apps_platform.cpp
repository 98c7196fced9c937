#include "support/fake_apps_platform.h"

#include <chrono>
#include <cstdlib>

namespace pelbo::testing {

platform::EndOutcome FakeProcesses::end(long long pid, bool) {
  if (deny.count(pid)) return platform::EndOutcome::denied;
  ended.push_back(pid);
  return platform::EndOutcome::ended;
}

std::string FakeWindowControl::title_of(platform::WindowHandle window) {
  for (const auto& w : windows) {
    if (w.handle == window) return w.title;
  }
  return {};
}

bool FakeWindowControl::bring_to_front(platform::WindowHandle window) {
  calls.push_back("front " + std::to_string(window));
  for (auto& w : windows) {
    if (w.handle == window) w.minimized = false;
  }
  if (!refuse_front.count(window)) front = window;
  return true;
}

bool FakeWindowControl::minimize(platform::WindowHandle window) {
  calls.push_back("minimize " + std::to_string(window));
  for (auto& w : windows) {
    if (w.handle == window) w.minimized = true;
  }
  return true;
}

bool FakeWindowControl::maximize(platform::WindowHandle window) {
  calls.push_back("maximize " + std::to_string(window));
  return true;
}

bool FakeWindowControl::place(platform::WindowHandle window, int left, int top, int width, int height) {
  calls.push_back("place " + std::to_string(window) + " " + std::to_string(left) + " " + std::to_string(top) + " " +
                  std::to_string(width) + " " + std::to_string(height));
  return true;
}

bool FakeWindowControl::post_close(platform::WindowHandle window) {
  calls.push_back("close " + std::to_string(window));
  return true;
}

bool FakeWindowControl::app_activate(const std::string& name) {
  calls.push_back("activate " + name);
  return activatable.count(name) > 0;
}

std::string FakeAppCatalog::expand_environment(const std::string& text) {
  std::string out = text;
  for (auto [var, value] : {std::pair{"%LOCALAPPDATA%", "C:\\Users\\u\\AppData\\Local"},
                            std::pair{"%APPDATA%", "C:\\Users\\u\\AppData\\Roaming"}}) {
    if (auto at = out.find(var); at != std::string::npos) out.replace(at, std::string(var).size(), value);
  }
  return out;
}

std::string FakeAppCatalog::find_registered_app(const std::vector<std::string>& forms) {
  for (const auto& form : forms) {
    if (auto it = registered.find(form); it != registered.end()) return it->second;
  }
  return {};
}

bool FakeAppCatalog::shell_open(const std::string& target, std::string& error) {
  if (refuse_open.count(target)) {
    error = "The system cannot find the file specified.";
    return false;
  }
  opened.push_back(target);
  return true;
}

bool FakePowerActions::lock(std::string& error) {
  if (!lock_ok) error = "access denied";
  return lock_ok;
}

bool FakePowerActions::can_shut_down(std::string& error) {
  if (!shut_down_allowed) error = "Power control isn't available on this system.";
  return shut_down_allowed;
}

bool FakePowerActions::suspend() {
  std::lock_guard lock(mutex_);
  ++suspends_;
  cv_.notify_all();
  return suspend_answer;
}

bool FakePowerActions::wait_for_suspend(double seconds) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return suspends_ > 0; });
}

bool FakeStatusReadings::cpu_times(platform::CpuTimes& out, std::string& error) {
  if (fail_at == "cpu") {
    error = "cpu times unreadable";
    return false;
  }
  out = cpu.empty() ? platform::CpuTimes{} : cpu[std::min(cpu_calls_, cpu.size() - 1)];
  ++cpu_calls_;
  return true;
}

bool FakeStatusReadings::memory(platform::MemoryReading& out, std::string& error) {
  if (fail_at == "memory") {
    error = "memory unreadable";
    return false;
  }
  out = mem;
  return true;
}

bool FakeStatusReadings::battery(std::optional<platform::BatteryReading>& out, std::string& error) {
  if (fail_at == "battery") {
    error = "battery unreadable";
    return false;
  }
  out = battery_reading;
  return true;
}

bool FakeStatusReadings::system_drive(platform::DiskReading& out, std::string& error) {
  if (fail_at == "disk") {
    error = "drive not ready";
    return false;
  }
  out = disk;
  return true;
}

FakeAppsPlatform::FakeAppsPlatform()
    : processes(std::make_shared<FakeProcesses>()),
      windows(std::make_shared<FakeWindowControl>()),
      catalog(std::make_shared<FakeAppCatalog>()),
      power(std::make_shared<FakePowerActions>()),
      readings(std::make_shared<FakeStatusReadings>()) {
  platform::set_processes(processes);
  platform::set_window_control(windows);
  platform::set_app_catalog(catalog);
  platform::set_power_actions(power);
  platform::set_status_readings(readings);
}

FakeAppsPlatform::~FakeAppsPlatform() {
  platform::set_processes(nullptr);
  platform::set_window_control(nullptr);
  platform::set_app_catalog(nullptr);
  platform::set_power_actions(nullptr);
  platform::set_status_readings(nullptr);
}

}  // namespace pelbo::testing
