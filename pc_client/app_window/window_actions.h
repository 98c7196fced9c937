// The rules of the window's own actions that need no window: how a result
// reads, the tool tiles' texts and the commands' joined output. The actions
// themselves are members of the window (PelboDesktopApp).
#pragma once

#include <string>

#include "base/json.h"

namespace pelbo {

inline constexpr const char* ENGINE_DOWN = "The Pelbo engine isn't running.";
inline constexpr double DNS_FLUSH_TIMEOUT_SEC = 20;

// A local action's result as the window reads it: anything that is not a
// map counts as a success, and the text is `message`, `reply` or `error`,
// else "Done." or "Failed.".
struct LocalOutcome {
  Json result;
  bool ok = true;
  std::string text;
};
LocalOutcome local_outcome(const Json& result);

// Another device's answer as the window reads it (a non-map is a failure);
// `success_text` stands in for a missing message on success. A tap request
// is a success whose `needs_tap` is true.
struct DeviceOutcome {
  Json result;
  bool ok = false;
  bool tap = false;
  std::string text;
};
DeviceOutcome device_outcome(const Json& result, const std::string& success_text);

// The battery, CPU, RAM and disk summary of the last telemetry, joined by
// " · "; "AC power (no battery)" without a battery reading.
std::string specs_summary(const Json& telemetry);

// The non-blank lines of `out` (of `err` when `out` has none), trimmed and
// joined by single blanks; "DNS cache flushed." when both are blank.
std::string join_dns_output(const std::string& out, const std::string& err);

// The System32 folder under the SystemRoot value (default "C:\Windows").
std::string system32_folder();

// "volume_control"'s action from the last telemetry's `is_muted`.
std::string mute_action(const Json& telemetry);

}  // namespace pelbo
