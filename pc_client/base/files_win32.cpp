#include "base/files_win32.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/paths.h"
#include "base/utf8.h"

namespace pelbo {

std::string win32_error_text(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string out = buf ? utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n)) : "";
  if (buf) LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

namespace {

// Security for a new file: a protected DACL (nothing inherited from the
// folder) with one entry, full access for the user this process runs as.
// Given at creation, the file never exists with wider access.
class OwnerOnlySecurity {
 public:
  // 0, or the error that kept it from being built.
  DWORD init() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size ? size : 1);
    bool ok = GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    DWORD code = ok ? 0 : GetLastError();
    CloseHandle(token);
    if (!ok) return code;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, DWORD(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return GetLastError();
    sa_ = {sizeof sa_, &sd_, FALSE};
    return 0;
  }
  SECURITY_ATTRIBUTES* attributes() { return &sa_; }

 private:
  std::vector<unsigned char> user_, acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
};

}  // namespace

std::string win32_write_and_replace(const std::filesystem::path& tmp, const std::filesystem::path& path,
                                    std::string_view data, bool owner_only) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A read-only file is not replaced behind its back.
  if (existed && (attributes & FILE_ATTRIBUTE_READONLY))
    return "Couldn't write " + path.string() + ": " + win32_error_text(ERROR_ACCESS_DENIED);
  OwnerOnlySecurity security;
  if (owner_only) {
    if (DWORD code = security.init()) return "Couldn't protect " + path_utf8(path) + ": " + win32_error_text(code);
  }
  HANDLE h = CreateFileW(tmp.wstring().c_str(), GENERIC_WRITE, 0, owner_only ? security.attributes() : nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "Couldn't write " + path_utf8(path) + ": " + win32_error_text(GetLastError());
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + done, chunk, &written, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(h);
      DeleteFileW(tmp.wstring().c_str());
      return "Couldn't write " + path_utf8(path) + ": " + win32_error_text(code);
    }
    done += written;
  }
  FlushFileBuffers(h);
  CloseHandle(h);
  // An existing file keeps what makes it that file: its attributes, and
  // through ReplaceFileW its access list and creation time. A file for the
  // owner alone keeps the new file's own access list instead.
  if (existed) {
    const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    SetFileAttributesW(tmp.wstring().c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
  }
  if (existed && !owner_only) {
    if (ReplaceFileW(path.wstring().c_str(), tmp.wstring().c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr))
      return {};
    DWORD code = GetLastError();
    DeleteFileW(tmp.wstring().c_str());  // still there unless the replacement itself went through
    return "Couldn't replace " + path.string() + ": " + win32_error_text(code);
  }
  if (!MoveFileExW(tmp.wstring().c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(tmp.wstring().c_str());
    return "Couldn't replace " + path_utf8(path) + ": " + win32_error_text(code);
  }
  return {};
}

std::optional<std::filesystem::path> win32_real_path(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  std::wstring text(buffer.data(), n);
  // The answer carries the long-path prefix: "\\?\C:\..." or "\\?\UNC\server\...".
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) text = L"\\\\" + text.substr(8);
  else if (text.rfind(L"\\\\?\\", 0) == 0) text = text.substr(4);
  return std::filesystem::path(text);
}

}  // namespace pelbo
