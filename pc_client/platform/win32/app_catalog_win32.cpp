// Applications on Windows: App Paths registration, Start-menu shortcut
// folders, PowerShell's Get-StartApps list and ShellExecuteExW.
#include <windows.h>
#include <shellapi.h>

#include "base/process.h"
#include "platform/app_catalog.h"
#include "platform/backend_slot.h"
#include "platform/win32/wide_text.h"

namespace pelbo::platform {
namespace {

constexpr double START_APPS_TIMEOUT_SEC = 10;

std::string expand(const std::string& text) {
  std::wstring source = to_wide(text);
  DWORD size = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::wstring out(size, L'\0');
  size = ExpandEnvironmentStringsW(source.c_str(), out.data(), size);
  out.resize(size ? size - 1 : 0);
  return from_wide(out);
}

bool exists(const std::string& path) { return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The default value of an App Paths key, or empty.
std::string app_path_value(HKEY hive, const std::string& form) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + to_wide(form);
  wchar_t buffer[2048];
  DWORD size = sizeof buffer;
  if (RegGetValueW(hive, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return from_wide(buffer);
}

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? from_wide(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

std::string powershell_path() {
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  std::string path = from_wide(std::wstring(system, length)) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
  return exists(path) ? path : "powershell.exe";
}

class Win32AppCatalog final : public AppCatalog {
 public:
  std::string expand_environment(const std::string& text) override { return expand(text); }

  bool is_file(const std::string& path) override {
    DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::string find_registered_app(const std::vector<std::string>& forms) override {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const auto& form : forms) {
        std::string value = app_path_value(hive, form);
        // A value may be quoted, as some installers write it.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty()) continue;
        std::string path = expand(value);
        if (exists(path)) return path;
      }
    }
    return {};
  }

  std::vector<std::string> shortcut_folders() override {
    return {expand("%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs"),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"};
  }
  std::string shortcut_suffix() override { return ".lnk"; }

  StartAppsRead read_start_apps() override {
    ProcessOptions options;
    options.argv = {powershell_path(), "-NoProfile", "-NonInteractive", "-Command",
                    "Get-StartApps | ConvertTo-Json -Compress"};
    options.timeout_sec = START_APPS_TIMEOUT_SEC;
    ProcessResult r = process_runner().run(options);
    StartAppsRead read;
    if (!r.started) {
      read.error = r.error;
    } else if (r.timed_out) {
      read.error = "Get-StartApps did not answer within 10 seconds";
    } else if (r.exit_code != 0) {
      read.error = "Get-StartApps ended with code " + std::to_string(r.exit_code);
    } else {
      read.ok = true;
      read.json = r.out;
    }
    return read;
  }

  bool shell_open(const std::string& target, std::string& error) override {
    std::wstring file = to_wide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return true;
    error = system_message(GetLastError());
    return false;
  }
};

BackendSlot<AppCatalog> slot([]() -> std::shared_ptr<AppCatalog> { return std::make_shared<Win32AppCatalog>(); });

}  // namespace

AppCatalog& app_catalog() { return slot.get(); }
void set_app_catalog(std::shared_ptr<AppCatalog> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
