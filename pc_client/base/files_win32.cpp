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
  if (!MoveFileExW(tmp.wstring().c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(tmp.wstring().c_str());
    return "Couldn't replace " + path_utf8(path) + ": " + win32_error_text(code);
  }
  return {};
}

}  // namespace pelbo
