// Small helpers shared by the Windows backends: wide text and system
// error sentences, and the path of Windows PowerShell.
#pragma once

#include <windows.h>

#include <string>

#include "base/text.h"
#include "base/utf8.h"

namespace pelbo::platform::win32 {

inline std::wstring wide(const std::string& s) {
  std::u16string w = utf8::to_utf16(s);
  return std::wstring(w.begin(), w.end());
}

inline std::string narrow(const wchar_t* s, size_t n) {
  return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// The system's sentence for an error code, such as "Access is denied."
inline std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? trim(narrow(buf, n)) : std::string();
  if (buf) LocalFree(buf);
  return text.empty() ? "Windows error " + std::to_string(code) + "." : text;
}

// Windows PowerShell 5.1 under the system folder.
inline std::string powershell_exe() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  std::string base = n > 0 && n < MAX_PATH ? narrow(dir, n) : std::string("C:\\Windows\\System32");
  return base + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace pelbo::platform::win32
