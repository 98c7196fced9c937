#include "platform/admin_tools.h"

#include "base/process.h"
#include "platform/code_page.h"
#include "platform/win32/shell_execute.h"

namespace pelbo::platform {

using win32::shell_execute;

ShellOpenResult start_admin_powershell() { return shell_execute(L"runas", "powershell.exe"); }

ShellOpenResult start_task_manager() { return shell_execute(nullptr, "taskmgr.exe"); }

ShellOpenResult open_windows_folder(const std::string& path) { return shell_execute(nullptr, path); }

DnsFlushResult flush_dns_cache(double timeout_sec) {
  ProcessOptions o;
  o.argv = {"ipconfig", "/flushdns"};
  o.timeout_sec = timeout_sec;
  o.no_window = true;
  const ProcessResult r = process_runner().run(o);
  if (!r.started) return {false, {}, {}, r.error.empty() ? "ipconfig could not be started." : r.error};
  if (r.timed_out) return {false, {}, {}, "ipconfig didn't finish within " + std::to_string(int(timeout_sec)) + " s."};
  return {true, decode_oem(r.out), decode_oem(r.err), {}};
}

}  // namespace pelbo::platform
