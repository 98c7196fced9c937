// The PC's plain system commands: a PowerShell command from the hub, a web
// address in the default browser, and the status report.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::tools {

// The PowerShellResult: `success`, `exit_code`, `stdout`, `stderr`,
// `duration_sec`. A time-out of 0 or none counts as 15 seconds.
Json execute_powershell(const std::string& command, std::optional<double> timeout = 15,
                        const Clock& clock = system_clock());

// Opens the address (https:// put before a bare one) and brings a browser
// window to the front.
Json open_url(const std::string& url, Sleeper& sleeper = real_sleeper());

// `success` and `status` with `cpu_percent`, `memory`, `battery`, `disk_c`,
// `reading_error` and `active_window`, each present only when read.
Json get_system_status(Sleeper& sleeper = real_sleeper());

}  // namespace pelbo::tools
