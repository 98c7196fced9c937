#include "platform/admin_tools.h"

#include "base/process.h"
#include "platform/code_page.h"
#include "platform/win32/win32_util.h"
// After <windows.h>, which they need.
#include <objbase.h>
#include <shellapi.h>

namespace pelbo::platform {
namespace {

// The shell's `verb` on `file`; the shell may hand the request to COM
// objects, so this thread gets COM for the call.
ShellOpenResult shell_execute(const wchar_t* verb, const std::string& file) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide = to_wide(file);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellOpenResult result{true, {}};
  if (!ShellExecuteExW(&info)) result = {false, win32::error_text(GetLastError())};
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace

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
