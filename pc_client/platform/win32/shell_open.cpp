#include "platform/shell_open.h"

#include "platform/win32/win32_util.h"
// After <windows.h>, which they need.
#include <objbase.h>
#include <shellapi.h>

namespace pelbo::platform {

ShellOpenResult shell_open(const std::string& path) {
  // The shell may hand the request to COM objects: this thread needs COM.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring file = to_wide(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;  // the default action
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellOpenResult result{true, {}};
  if (!ShellExecuteExW(&info)) result = {false, win32::error_text(GetLastError())};
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace pelbo::platform
