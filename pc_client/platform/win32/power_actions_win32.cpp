// Locking, sleeping and the lock state on Windows.
#include <windows.h>

#include "platform/backend_slot.h"
#include "platform/power_actions.h"

namespace pelbo::platform {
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
  // "Winlogon" desktop, which this process may not open.
  std::optional<bool> session_locked() override {
    HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!desk) return true;
    wchar_t name[64] = {};
    DWORD needed = 0;
    bool is_default = GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name, &needed) &&
                      lstrcmpiW(name, L"Default") == 0;
    CloseDesktop(desk);
    return !is_default;
  }
};

BackendSlot<PowerActions> power_slot([]() -> std::shared_ptr<PowerActions> { return std::make_shared<Win32PowerActions>(); });

}  // namespace

PowerActions& power_actions() { return power_slot.get(); }
void set_power_actions(std::shared_ptr<PowerActions> backend) { power_slot.set(std::move(backend)); }

}  // namespace pelbo::platform
