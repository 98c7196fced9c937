// Small helpers of the Windows backends: system error sentences, the path of
// Windows PowerShell, the program file of a process and the window class of
// a hidden window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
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

// A window class of one object's own, for its hidden window: named from a
// prefix and the object's address, so two objects never share one, and
// registered until `unregister` or the end of its life.
class OwnWindowClass {
 public:
  OwnWindowClass(const wchar_t* prefix, const void* owner, WNDPROC proc) : instance_(GetModuleHandleW(nullptr)) {
    std::swprintf(name_, std::size(name_), L"%ls%llx", prefix,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(owner)));
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance_;
    wc.lpszClassName = name_;
    registered_ = RegisterClassW(&wc) != 0;
  }
  ~OwnWindowClass() { unregister(); }
  OwnWindowClass(const OwnWindowClass&) = delete;
  OwnWindowClass& operator=(const OwnWindowClass&) = delete;

  // A top-level window of this class, of no size, with `param` handed to
  // its creation message; none when the class or the window could not be made.
  HWND create(const wchar_t* title, DWORD style, void* param) const {
    return registered_ ? CreateWindowExW(0, name_, title, style, 0, 0, 0, 0, nullptr, nullptr, instance_, param)
                       : nullptr;
  }
  void unregister() {
    if (registered_) UnregisterClassW(name_, instance_);
    registered_ = false;
  }

 private:
  HINSTANCE instance_;
  wchar_t name_[64] = {};
  bool registered_ = false;
};

}  // namespace pelbo::platform::win32
