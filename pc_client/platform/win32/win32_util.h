// Small helpers of the Windows backends: system error sentences and the
// path of Windows PowerShell.
#pragma once

#include <windows.h>

#include <string>

#include "base/text.h"
#include "platform/win32/wide_text.h"

namespace pelbo::platform::win32 {

// The system's sentence for an error code, such as "Access is denied."
inline std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? trim(from_wide(std::wstring_view(buf, n))) : std::string();
  if (buf) LocalFree(buf);
  return text.empty() ? "Windows error " + std::to_string(code) + "." : text;
}

// Windows PowerShell 5.1 under the system folder.
inline std::string powershell_exe() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  std::string base = n > 0 && n < MAX_PATH ? from_wide(std::wstring_view(dir, n)) : std::string("C:\\Windows\\System32");
  return base + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace pelbo::platform::win32
