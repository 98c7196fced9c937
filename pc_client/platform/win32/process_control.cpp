#include "platform/process_control.h"

#include <stdexcept>

#include "platform/win32/win32_util.h"
// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace pelbo::platform {
namespace {

bool valid_pid(long long pid) { return pid >= 0 && pid <= 0xFFFFFFFFLL; }

EndResult terminate(long long pid) {
  if (!valid_pid(pid)) return {EndStatus::gone, {}};
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) {
    DWORD err = GetLastError();
    if (err == ERROR_INVALID_PARAMETER) return {EndStatus::gone, {}};
    if (err == ERROR_ACCESS_DENIED) return {EndStatus::access_denied, {}};
    return {EndStatus::failed, win32::error_text(err)};
  }
  EndResult result{EndStatus::requested, {}};
  if (!TerminateProcess(h, 1)) {
    DWORD err = GetLastError();
    // A process already on its way out refuses a second end with access denied.
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
      result = {EndStatus::requested, {}};
    } else if (err == ERROR_ACCESS_DENIED) {
      result = {EndStatus::access_denied, {}};
    } else {
      result = {EndStatus::failed, win32::error_text(err)};
    }
  }
  CloseHandle(h);
  return result;
}

}  // namespace

long long current_process_id() { return static_cast<long long>(GetCurrentProcessId()); }

std::optional<std::string> process_name(long long pid) {
  if (!valid_pid(pid)) return std::nullopt;
  // The snapshot names every process, also those we may not open.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) throw std::runtime_error(win32::error_text(GetLastError()));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<std::string> name;
  for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
    if (entry.th32ProcessID == static_cast<DWORD>(pid)) {
      name = win32::narrow(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
      break;
    }
  }
  CloseHandle(snap);
  return name;
}

bool process_running(long long pid) {
  if (!valid_pid(pid)) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to watch
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

EndResult request_end_process(long long pid) { return terminate(pid); }

EndResult kill_process(long long pid) { return terminate(pid); }

}  // namespace pelbo::platform
