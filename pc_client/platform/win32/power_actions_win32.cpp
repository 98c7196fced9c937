// Locking, sleeping and the lock state on Windows.
#include <windows.h>

#include "platform/backend_slot.h"
#include "platform/power_actions.h"
#include "platform/system_info.h"
#include "platform/win32/session_lock.h"

namespace pelbo::platform {

namespace win32 {

std::optional<bool> session_flag_locked(LONG session_flags, bool windows7) {
  constexpr LONG LOCK = 0, UNLOCK = 1;  // WTS_SESSIONSTATE_LOCK, _UNLOCK
  if (session_flags == LOCK) return !windows7;
  if (session_flags == UNLOCK) return windows7;
  return std::nullopt;
}

std::optional<bool> session_lock_state(const std::optional<std::wstring>& input_desktop,
                                       std::optional<bool> flag_locked) {
  if (input_desktop) return lstrcmpiW(input_desktop->c_str(), L"Default") != 0;
  return flag_locked;
}

}  // namespace win32

namespace {

std::string last_error_text(const char* call) { return std::string(call) + " failed with error " + std::to_string(GetLastError()); }

// A normal session holds the shutdown privilege but starts with it off.
void enable_shutdown_privilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

using SetSuspendStateFn = BOOLEAN(WINAPI*)(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wake_events_disabled);
using NtInitiatePowerActionFn = LONG(NTAPI*)(int action, int min_state, ULONG flags, BOOLEAN asynchronous);
constexpr int POWER_ACTION_SLEEP = 2;
constexpr int POWER_SYSTEM_SLEEPING3 = 4;

template <class Fn>
Fn system_function(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The session record of WTSQuerySessionInformationW(WTSSessionInfoEx),
// which mingw-w64's headers lack; laid out as documented.
constexpr int WTS_SESSION_INFO_EX = 25;
struct WtsInfoExLevel1 {
  ULONG SessionId;
  int SessionState;
  LONG SessionFlags;
  WCHAR WinStationName[33];
  WCHAR UserName[21];
  WCHAR DomainName[18];
  LARGE_INTEGER LogonTime, ConnectTime, DisconnectTime, LastInputTime, CurrentTime;
  DWORD IncomingBytes, OutgoingBytes, IncomingFrames, OutgoingFrames, IncomingCompressedBytes,
      OutgoingCompressedBytes;
};
struct WtsInfoEx {
  DWORD Level;
  union {
    WtsInfoExLevel1 WTSInfoExLevel1;
  } Data;
};
using WtsQuerySessionInformationFn = BOOL(WINAPI*)(HANDLE server, DWORD session, int info_class, LPWSTR* buffer,
                                                   DWORD* bytes);
using WtsFreeMemoryFn = void(WINAPI*)(PVOID memory);

// The current session's lock flag; none when it cannot be read.
std::optional<bool> session_flag_locked() {
  auto query = system_function<WtsQuerySessionInformationFn>(L"wtsapi32.dll", "WTSQuerySessionInformationW");
  auto release = system_function<WtsFreeMemoryFn>(L"wtsapi32.dll", "WTSFreeMemory");
  if (!query || !release) return std::nullopt;
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!query(nullptr, DWORD(-1), WTS_SESSION_INFO_EX, &buffer, &bytes) || !buffer) return std::nullopt;
  std::optional<bool> locked;
  const auto* info = reinterpret_cast<const WtsInfoEx*>(buffer);
  if (bytes >= sizeof(WtsInfoEx) && info->Level == 1)
    locked = win32::session_flag_locked(info->Data.WTSInfoExLevel1.SessionFlags,
                                        os_facts().os_version.starts_with("6.1."));
  release(buffer);
  return locked;
}

// The input desktop's name; none when it cannot be opened or named.
std::optional<std::wstring> input_desktop_name() {
  HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (!desk) return std::nullopt;
  wchar_t name[64] = {};
  DWORD needed = 0;
  std::optional<std::wstring> out;
  if (GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name - sizeof(wchar_t), &needed)) out = name;
  CloseDesktop(desk);
  return out;
}

class Win32PowerActions final : public PowerActions {
 public:
  bool lock(std::string& error) override {
    if (LockWorkStation()) return true;
    error = last_error_text("LockWorkStation");
    return false;
  }

  bool can_shut_down(std::string&) override { return true; }
  bool can_suspend() override { return true; }

  bool suspend() override {
    enable_shutdown_privilege();
    if (auto set_suspend = system_function<SetSuspendStateFn>(L"powrprof.dll", "SetSuspendState")) {
      if (set_suspend(FALSE, FALSE, FALSE)) return true;
    }
    // Modern Standby PCs have no S3 state and ignore the call above.
    if (auto initiate = system_function<NtInitiatePowerActionFn>(L"ntdll.dll", "NtInitiatePowerAction")) {
      return initiate(POWER_ACTION_SLEEP, POWER_SYSTEM_SLEEPING3, 0, FALSE) == 0;
    }
    return false;
  }

  // While the session is locked the input desktop is the secure
  // "Winlogon" desktop, which this process may not open; the session's own
  // lock flag then tells a lock from a consent prompt.
  std::optional<bool> session_locked() override {
    std::optional<std::wstring> desktop = input_desktop_name();
    return win32::session_lock_state(desktop, desktop ? std::nullopt : session_flag_locked());
  }
};

BackendSlot<PowerActions> power_slot([]() -> std::shared_ptr<PowerActions> { return std::make_shared<Win32PowerActions>(); });

}  // namespace

PowerActions& power_actions() { return power_slot.get(); }
void set_power_actions(std::shared_ptr<PowerActions> backend) { power_slot.set(std::move(backend)); }

}  // namespace pelbo::platform
