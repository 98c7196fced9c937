#include "platform/real_path.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace pelbo::platform {

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  // Opening with no access rights still gives a handle to ask the name of;
  // backup semantics let a folder be opened too. Links and junctions are
  // followed on opening.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.assign(size_t(n) + 1, L'\0');
    n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  // The answer carries the long-path prefix: "\\?\C:\..." or "\\?\UNC\server\...".
  std::wstring_view name(buf);
  if (name.starts_with(L"\\\\?\\UNC\\")) return std::filesystem::path(L"\\\\" + std::wstring(name.substr(8)));
  if (name.starts_with(L"\\\\?\\")) return std::filesystem::path(std::wstring(name.substr(4)));
  return std::filesystem::path(std::wstring(name));
}

}  // namespace pelbo::platform
