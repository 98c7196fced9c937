#include "platform/admin_tools.h"

#include "platform/platform.h"

namespace pelbo::platform {

ShellOpenResult start_admin_powershell() { return {false, not_available("Admin PowerShell")}; }

ShellOpenResult start_task_manager() { return {false, not_available("Task Manager")}; }

ShellOpenResult open_windows_folder(const std::string&) { return {false, not_available("The Windows folder")}; }

DnsFlushResult flush_dns_cache(double) { return {false, {}, {}, not_available("Flushing the DNS cache")}; }

}  // namespace pelbo::platform
