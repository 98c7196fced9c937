// Startup entries on Windows: the current user's Run key, and the switch that
// Task Manager's startup-apps list keeps under StartupApproved.
#include "platform/autostart.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APPROVED_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class Key {
 public:
  Key(const wchar_t* path, REGSAM access, bool create) {
    LONG r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr, &key_, nullptr)
                    : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key_);
    if (r != ERROR_SUCCESS) {
      key_ = nullptr;
      error_ = r;
    }
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  LONG error() const { return error_; }

  // The value's type and bytes; none when it is missing or unreadable.
  std::optional<std::pair<DWORD, std::vector<BYTE>>> query(const std::wstring& name) const {
    if (!key_) return std::nullopt;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return std::make_pair(type, std::move(data));
  }

 private:
  HKEY key_ = nullptr;
  LONG error_ = ERROR_SUCCESS;
};

bool delete_value(const wchar_t* key_path, const std::string& name) {
  Key key(key_path, KEY_SET_VALUE, false);
  return key.get() && RegDeleteValueW(key.get(), to_wide(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> read_startup_entry(const std::string& name) {
  Key key(RUN_KEY, KEY_QUERY_VALUE, false);
  auto value = key.query(to_wide(name));
  if (!value || (value->first != REG_SZ && value->first != REG_EXPAND_SZ)) return std::nullopt;
  const auto& bytes = value->second;
  std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return from_wide(text);
}

std::optional<std::string> write_startup_entry(const std::string& name, const std::string& command) {
  Key key(RUN_KEY, KEY_SET_VALUE, true);
  if (!key.get()) return win32::error_text(DWORD(key.error()));
  std::wstring value = to_wide(command);
  LONG r = RegSetValueExW(key.get(), to_wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t)));
  if (r != ERROR_SUCCESS) return win32::error_text(DWORD(r));
  return std::nullopt;
}

bool delete_startup_entry(const std::string& name) { return delete_value(RUN_KEY, name); }

bool startup_entry_switched_off(const std::string& name) {
  Key key(APPROVED_KEY, KEY_QUERY_VALUE, false);
  auto value = key.query(to_wide(name));
  return value && value->first == REG_BINARY && !value->second.empty() && (value->second[0] & 1) != 0;
}

void clear_startup_switch(const std::string& name) { delete_value(APPROVED_KEY, name); }

std::string startup_command_for(const std::filesystem::path& exe, const std::string& arg) {
  return "\"" + from_wide(exe.wstring()) + "\" " + arg;
}

}  // namespace pelbo::platform
