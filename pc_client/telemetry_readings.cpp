// The collector's readings that take an outside program (netsh, PowerShell
// for WMI), the Wi-Fi parser, and the PC's fixed facts.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "base/numfmt.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/system_info.h"
#include "telemetry.h"
#include "tools/powershell.h"

namespace pelbo {
namespace {

constexpr double GIB = 1073741824.0;
constexpr double WIFI_TIMEOUT_SEC = 3;
constexpr double GPU_TIMEOUT_SEC = 8;
constexpr double BRIGHTNESS_TIMEOUT_SEC = 5;

constexpr const char* GPU_SCRIPT = "(Get-CimInstance Win32_VideoController).Name";
constexpr const char* READ_BRIGHTNESS_SCRIPT =
    "(Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness -ErrorAction Stop | "
    "Select-Object -First 1).CurrentBrightness";
// The level arrives through the environment, never inside the script.
constexpr const char* SET_BRIGHTNESS_SCRIPT =
    "$level = [byte][int]$env:PELBO_BRIGHTNESS_LEVEL; $done = 0; "
    "foreach ($m in @(Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods -ErrorAction Stop)) { "
    "Invoke-CimMethod -InputObject $m -MethodName WmiSetBrightness "
    "-Arguments @{Timeout = [uint32]1; Brightness = $level} -ErrorAction Stop | Out-Null; $done++ }; "
    "Write-Output $done";

// A fixed PowerShell script; its output when it ran to its end.
std::optional<std::string> run_script(const char* script, double timeout,
                                      const std::map<std::string, std::string>& env = {}) {
  ProcessResult r = tools::run_powershell({"-NoProfile", "-NonInteractive"}, script, env, timeout);
  if (!r.started || r.timed_out) return std::nullopt;
  return utf8::sanitize(r.out);
}

std::optional<long long> whole_number(const std::string& s) {
  std::string t = trim(s);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return v;
}

std::string runtime_version() {
#if defined(__clang__)
  std::string compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
  std::string compiler = "GCC " __VERSION__;
#elif defined(_MSC_VER)
  std::string compiler = "MSVC " + std::to_string(_MSC_VER);
#else
  std::string compiler = "C++";
#endif
  return trim(compiler) + " (C++" + std::to_string(__cplusplus / 100 % 100) + ")";
}

}  // namespace

std::optional<std::string> parse_wifi_ssid(std::string_view output) {
  for (auto& raw : split(output, '\n')) {
    auto colon = raw.find(':');
    if (colon == std::string::npos) continue;
    if (to_lower_ascii(trim(std::string_view(raw).substr(0, colon))) != "ssid") continue;
    std::string value = trim(std::string_view(raw).substr(colon + 1));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> read_wifi_ssid() {
  ProcessOptions o;
  o.argv = {"netsh", "wlan", "show", "interfaces"};
  o.timeout_sec = WIFI_TIMEOUT_SEC;
  ProcessResult r = process_runner().run(o);
  if (!r.started || r.timed_out || r.exit_code != 0) return std::nullopt;
  return parse_wifi_ssid(utf8::sanitize(r.out));
}

std::optional<int> read_brightness() {
  auto out = run_script(READ_BRIGHTNESS_SCRIPT, BRIGHTNESS_TIMEOUT_SEC);
  if (!out) return std::nullopt;
  auto v = whole_number(*out);
  if (!v || *v < 0 || *v > 100) return std::nullopt;
  return static_cast<int>(*v);
}

bool set_brightness(int level) {
  level = std::clamp(level, 0, 100);
  auto out = run_script(SET_BRIGHTNESS_SCRIPT, BRIGHTNESS_TIMEOUT_SEC, {{"PELBO_BRIGHTNESS_LEVEL", std::to_string(level)}});
  auto done = out ? whole_number(*out) : std::nullopt;
  return done && *done >= 1;
}

std::vector<std::string> read_gpu_names() {
  std::vector<std::string> names;
  auto out = run_script(GPU_SCRIPT, GPU_TIMEOUT_SEC);
  if (!out) return names;
  for (auto& line : split(*out, '\n'))
    if (auto name = trim(line); !name.empty()) names.push_back(name);
  return names;
}

Json TelemetryCollector::static_specs(bool include_slow) {
  {
    std::lock_guard lock(specs_mutex_);
    if (full_specs_) return *full_specs_;
  }
  auto os = platform::os_facts();
  std::string cpu = platform::cpu_model();
  Json s{{"os", os.os}, {"os_version", os.os_version}, {"hostname", host_name()}, {"machine", os.machine},
         {"cpu_model", cpu.empty() ? (os.machine.empty() ? "Unknown CPU" : os.machine) : cpu}};
  auto cores = platform::physical_cpu_count();
  s["cpu_cores"] = cores ? Json(*cores) : Json();
  s["cpu_threads"] = cpu_count_;
  s["runtime_version"] = runtime_version();
  std::string user = platform::user_name();
  if (user.empty()) user = get_env("USERNAME").value_or("");
  s["user"] = user.empty() ? Json() : Json(user);
  if (auto mem = platform::memory_info()) s["ram_total_gb"] = round_half_even(double(mem->total) / GIB, 1);
  if (auto boot = platform::boot_time()) s["boot_time"] = *boot;
  s["has_battery"] = platform::battery().has_value();
  if (auto d = platform::display_facts()) {
    s["monitors"] = d->monitors;
    s["primary_resolution"] = std::to_string(d->width) + "x" + std::to_string(d->height);
  }
  if (!include_slow) return s;
  if (auto gpus = read_gpu_names(); !gpus.empty()) s["gpu"] = gpus;
  std::lock_guard lock(specs_mutex_);
  full_specs_ = s;
  return s;
}

}  // namespace pelbo
