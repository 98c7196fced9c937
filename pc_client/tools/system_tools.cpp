#include "tools/system_tools.h"

#include <cmath>

#include "base/numfmt.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/app_catalog.h"
#include "platform/status_readings.h"
#include "platform/window_control.h"
#include "tools/powershell.h"
#include "tools/window_tools.h"

namespace pelbo::tools {
namespace {

constexpr double DEFAULT_POWERSHELL_TIMEOUT_SEC = 15;
constexpr size_t STDOUT_KEEP = 3000;
constexpr size_t STDERR_KEEP = 1000;
constexpr double CPU_SAMPLE_SEC = 0.1;
constexpr double BROWSER_SETTLE_SEC = 0.3;
constexpr double GIB = 1073741824.0;

std::string cut(const std::string& raw, size_t keep, const char* note) {
  std::string text = trim(utf8::sanitize(raw));
  if (utf8::length(text) <= keep) return text;
  return utf8::substr(text, 0, keep) + note;
}

std::string seconds_text(double seconds) {
  if (seconds == std::floor(seconds) && std::abs(seconds) < 1e15) return std::to_string((long long)seconds);
  return shortest_float_text(seconds);
}

double one_decimal(double x) { return round_half_even(x, 1); }

}  // namespace

Json execute_powershell(const std::string& command, std::optional<double> timeout, const Clock& clock) {
  const double limit = timeout && std::isfinite(*timeout) && *timeout > 0 ? *timeout : DEFAULT_POWERSHELL_TIMEOUT_SEC;
  ProcessOptions options;
  options.argv = {powershell_program(), "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                  command};
  options.timeout_sec = limit;
  const double start = clock.monotonic();
  ProcessResult r = process_runner().run(options);
  const double duration = round_half_even(clock.monotonic() - start, 2);
  if (!r.started) {
    return Json{{"success", false}, {"exit_code", -1}, {"stdout", ""},
                {"stderr", "Execution error: " + r.error}, {"duration_sec", duration}};
  }
  if (r.timed_out) {
    return Json{{"success", false}, {"exit_code", -1}, {"stdout", cut(r.out, STDOUT_KEEP, "\n... [Output truncated]")},
                {"stderr", "Error: Command timed out after " + seconds_text(limit) + " seconds."},
                {"duration_sec", limit}};
  }
  return Json{{"success", r.exit_code == 0},
              {"exit_code", r.exit_code},
              {"stdout", cut(r.out, STDOUT_KEEP, "\n... [Output truncated]")},
              {"stderr", cut(r.err, STDERR_KEEP, "\n... [Stderr truncated]")},
              {"duration_sec", duration}};
}

Json open_url(const std::string& url, Sleeper& sleeper) {
  std::string address = trim(url);
  auto failed = [&](const std::string& reason) {
    return Json{{"success", false}, {"url", url}, {"error", "Failed to open URL '" + url + "': " + reason}};
  };
  if (address.empty()) return failed("no address was given");
  if (!address.starts_with("http://") && !address.starts_with("https://")) address = "https://" + address;
  std::string error;
  if (!platform::app_catalog().shell_open(address, error)) return failed(error);
  sleeper.sleep_for(BROWSER_SETTLE_SEC);
  try {
    focus_window("browser", sleeper);
  } catch (...) {
    // Bringing the browser forward is a courtesy; the page is open either way.
  }
  return Json{{"success", true}, {"url", address}, {"message", "Opened " + address + " in browser"}};
}

Json get_system_status(Sleeper& sleeper) {
  auto& readings = platform::status_readings();
  Json status = Json::object();
  std::string error;
  [&] {
    platform::CpuTimes before, after;
    if (!readings.cpu_times(before, error)) return;
    sleeper.sleep_for(CPU_SAMPLE_SEC);
    if (!readings.cpu_times(after, error)) return;
    const double total = after.total - before.total, idle = after.idle - before.idle;
    status["cpu_percent"] = total > 0 ? one_decimal(std::clamp((1.0 - idle / total) * 100.0, 0.0, 100.0)) : 0.0;

    platform::MemoryReading mem;
    if (!readings.memory(mem, error)) return;
    const double used = double(mem.total - std::min(mem.available, mem.total));
    status["memory"] = Json{{"total_gb", one_decimal(mem.total / GIB)}, {"used_gb", one_decimal(used / GIB)},
                            {"percent", mem.total ? one_decimal(used / mem.total * 100.0) : 0.0}};

    std::optional<platform::BatteryReading> battery;
    if (!readings.battery(battery, error)) return;
    if (battery) status["battery"] = Json{{"percent", battery->percent}, {"power_plugged", battery->plugged}};

    platform::DiskReading disk;
    if (!readings.system_drive(disk, error)) return;
    const double disk_used = double(disk.total - std::min(disk.free, disk.total));
    status["disk_c"] = Json{{"free_gb", one_decimal(disk.free / GIB)},
                            {"percent_used", disk.total ? one_decimal(disk_used / disk.total * 100.0) : 0.0}};
  }();
  if (!error.empty()) status["reading_error"] = error;
  auto& windows = platform::window_control();
  if (windows.available()) {
    if (platform::WindowHandle front = windows.foreground()) status["active_window"] = windows.title_of(front);
  }
  return Json{{"success", true}, {"status", status}};
}

}  // namespace pelbo::tools
