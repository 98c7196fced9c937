// Small helpers of the Windows backends: system error sentences, the path of
// Windows PowerShell and the program file of a process.
#pragma once

#include <windows.h>

#include <iterator>
#include <optional>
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

// The full path of a process's program file; none when the process cannot
// be opened or asked.
inline std::optional<std::string> process_image_path(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::nullopt;
  wchar_t buffer[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  std::optional<std::string> path;
  if (QueryFullProcessImageNameW(process, 0, buffer, &size)) path = from_wide(std::wstring_view(buffer, size));
  CloseHandle(process);
  return path;
}

}  // namespace pelbo::platform::win32
