#include "base/files_win32.h"

#include <windows.h>

#include <algorithm>

namespace pelbo {

namespace {
std::string last_error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string out;
  for (DWORD i = 0; i < n; ++i) out.push_back(buf[i] < 128 ? char(buf[i]) : '?');
  if (buf) LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}
}  // namespace

std::string win32_write_and_replace(const std::filesystem::path& tmp, const std::filesystem::path& path,
                                    std::string_view data, bool /*owner_only*/) {
  HANDLE h = CreateFileW(tmp.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "Couldn't write " + path.string() + ": " + last_error_text(GetLastError());
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + done, chunk, &written, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(h);
      DeleteFileW(tmp.wstring().c_str());
      return "Couldn't write " + path.string() + ": " + last_error_text(code);
    }
    done += written;
  }
  FlushFileBuffers(h);
  CloseHandle(h);
  if (!MoveFileExW(tmp.wstring().c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(tmp.wstring().c_str());
    return "Couldn't replace " + path.string() + ": " + last_error_text(code);
  }
  return {};
}

}  // namespace pelbo
