#include "platform/shell_open.h"

#include "platform/win32/shell_execute.h"
#include "platform/win32/win32_util.h"
// After <windows.h>, which they need.
#include <objbase.h>
#include <shellapi.h>

namespace pelbo::platform {

namespace win32 {

ShellOpenResult shell_execute(const wchar_t* verb, const std::string& file) {
  // The shell may hand the request to COM objects: this thread needs COM.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide = to_wide(file);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellOpenResult result{true, {}};
  if (!ShellExecuteExW(&info)) result = {false, error_text(GetLastError())};
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace win32

ShellOpenResult shell_open(const std::string& path) { return win32::shell_execute(nullptr, path); }

}  // namespace pelbo::platform
