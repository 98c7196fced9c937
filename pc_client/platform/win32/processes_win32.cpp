// Processes from a Toolhelp snapshot; ending by TerminateProcess.
#include <windows.h>
#include <tlhelp32.h>

#include "platform/backend_slot.h"
#include "platform/processes.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {
namespace {

class Win32Processes final : public Processes {
 public:
  std::vector<ProcessEntry> list() override {
    std::vector<ProcessEntry> rows;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return rows;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      rows.push_back({static_cast<long long>(entry.th32ProcessID), from_wide(entry.szExeFile),
                      entry.th32ProcessID ? win32::process_image_path(entry.th32ProcessID).value_or("") : ""});
    }
    CloseHandle(snapshot);
    return rows;
  }

  // Windows has no polite request for a process without windows: both ways
  // terminate it, as the task manager does.
  EndOutcome end(long long pid, bool) override {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) {
      DWORD error = GetLastError();
      return error == ERROR_ACCESS_DENIED ? EndOutcome::denied
             : error == ERROR_INVALID_PARAMETER ? EndOutcome::gone
                                                : EndOutcome::failed;
    }
    EndOutcome outcome = TerminateProcess(process, 1) ? EndOutcome::ended
                         : GetLastError() == ERROR_ACCESS_DENIED ? EndOutcome::denied
                                                                 : EndOutcome::failed;
    CloseHandle(process);
    return outcome;
  }

  long long own_pid() override { return static_cast<long long>(GetCurrentProcessId()); }
};

BackendSlot<Processes> slot([]() -> std::shared_ptr<Processes> { return std::make_shared<Win32Processes>(); });

}  // namespace

Processes& processes() { return slot.get(); }
void set_processes(std::shared_ptr<Processes> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
