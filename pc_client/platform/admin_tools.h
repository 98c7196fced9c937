// The Windows admin tools behind the window's tool tiles: PowerShell with
// the system's elevation prompt, Task Manager, the System32 folder and the
// resolver cache flush. Windows: ShellExecuteExW and "ipconfig /flushdns";
// Linux has none of them and says so.
#pragma once

#include <string>

#include "platform/shell_open.h"

namespace pelbo::platform {

// Starts Windows PowerShell through the elevation prompt (the verb "runas").
// A refused prompt is a failure with the system's sentence.
ShellOpenResult start_admin_powershell();
// Starts Task Manager (taskmgr.exe).
ShellOpenResult start_task_manager();
// Opens a folder of the Windows directory in the file manager.
ShellOpenResult open_windows_folder(const std::string& path);

struct DnsFlushResult {
  bool ok = false;
  std::string out, err;  // the command's output, as UTF-8
  std::string error;     // a sentence when not ok
};
// Runs "ipconfig /flushdns" without a console window, for at most
// `timeout_sec` seconds.
DnsFlushResult flush_dns_cache(double timeout_sec);

}  // namespace pelbo::platform
