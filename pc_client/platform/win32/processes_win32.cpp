// Processes from a Toolhelp snapshot; ending by TerminateProcess. The facts
// about one process: its parent from the snapshot, its start from
// GetProcessTimes and its command line from the kernel's process query
// (class 60), or where that is refused, from the process parameters in its
// environment block (PEB).
#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/process.h"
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

// Closes a process handle when it goes out of scope.
struct ProcessHandle {
  HANDLE h;
  explicit ProcessHandle(HANDLE handle) : h(handle) {}
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle() {
    if (h) CloseHandle(h);
  }
};

// The parent id of every process in one Toolhelp snapshot, in its order.
std::vector<std::pair<long long, long long>> parent_ids() {
  std::vector<std::pair<long long, long long>> rows;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return rows;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    rows.emplace_back(static_cast<long long>(entry.th32ProcessID), static_cast<long long>(entry.th32ParentProcessID));
  CloseHandle(snapshot);
  return rows;
}

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t UNIX_EPOCH_FILETIME = 116444736000000000ull;

std::optional<double> creation_seconds(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  uint64_t t = (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  if (t < UNIX_EPOCH_FILETIME) return std::nullopt;
  uint64_t since = t - UNIX_EPOCH_FILETIME;
  return static_cast<double>(since / 10000000ull) + static_cast<double>(since % 10000000ull) / 1e7;
}

std::optional<double> creation_seconds(long long pid) {
  ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.h) return std::nullopt;
  return creation_seconds(process.h);
}

// The kernel's own records, declared here as the documentation lays them
// out (the system headers keep them partly hidden).
struct CountedText {  // UNICODE_STRING
  USHORT length;      // bytes
  USHORT maximum_length;
  PWSTR buffer;
};
struct BasicProcessInformation {  // PROCESS_BASIC_INFORMATION
  LONG_PTR exit_status;
  PVOID peb_base_address;
  ULONG_PTR affinity_mask;
  LONG_PTR base_priority;
  ULONG_PTR unique_process_id;
  ULONG_PTR inherited_from_unique_process_id;
};
using QueryProcess = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG PROCESS_BASIC_INFORMATION_CLASS = 0;
constexpr ULONG PROCESS_COMMAND_LINE_CLASS = 60;
// Where the PEB keeps its process parameters, and they the command line.
constexpr size_t PEB_PARAMETERS_OFFSET = sizeof(void*) == 8 ? 0x20 : 0x10;
constexpr size_t PARAMETERS_COMMAND_LINE_OFFSET = sizeof(void*) == 8 ? 0x70 : 0x40;

QueryProcess query_process() {
  static const QueryProcess fn = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")))
                 : nullptr;
  }();
  return fn;
}

std::optional<std::wstring> command_line_by_query(HANDLE process) {
  QueryProcess query = query_process();
  if (!query) return std::nullopt;
  // A command line holds at most 32767 characters.
  std::vector<unsigned char> buffer(sizeof(CountedText) + 65536 + 16);
  ULONG needed = 0;
  LONG status = query(process, PROCESS_COMMAND_LINE_CLASS, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
  if (status < 0) return std::nullopt;
  CountedText text{};
  std::memcpy(&text, buffer.data(), sizeof text);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.buffer);
  if (!begin || begin < buffer.data() || begin + text.length > buffer.data() + buffer.size()) return std::nullopt;
  std::wstring line(text.length / sizeof(wchar_t), L'\0');
  std::memcpy(line.data(), begin, line.size() * sizeof(wchar_t));
  return line;
}

bool read_memory(HANDLE process, const void* address, void* out, size_t size) {
  SIZE_T done = 0;
  return ReadProcessMemory(process, address, out, size, &done) && done == size;
}

std::optional<std::wstring> command_line_from_peb(HANDLE process) {
  QueryProcess query = query_process();
  if (!query) return std::nullopt;
  BasicProcessInformation basic{};
  ULONG needed = 0;
  if (query(process, PROCESS_BASIC_INFORMATION_CLASS, &basic, sizeof basic, &needed) < 0 || !basic.peb_base_address)
    return std::nullopt;
  const auto* peb = static_cast<const unsigned char*>(basic.peb_base_address);
  const unsigned char* parameters = nullptr;
  if (!read_memory(process, peb + PEB_PARAMETERS_OFFSET, &parameters, sizeof parameters) || !parameters)
    return std::nullopt;
  CountedText text{};
  if (!read_memory(process, parameters + PARAMETERS_COMMAND_LINE_OFFSET, &text, sizeof text) || !text.buffer)
    return std::nullopt;
  std::wstring line(text.length / sizeof(wchar_t), L'\0');
  if (!line.empty() && !read_memory(process, text.buffer, line.data(), line.size() * sizeof(wchar_t)))
    return std::nullopt;
  return line;
}

std::vector<std::string> process_argv(long long pid) {
  ProcessHandle limited(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  std::optional<std::wstring> line = limited.h ? command_line_by_query(limited.h) : std::nullopt;
  if (!line) {
    ProcessHandle full(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid)));
    if (full.h) line = command_line_from_peb(full.h);
  }
  if (!line) return {};
  return split_windows_command_line(from_wide(*line));
}

BackendSlot<Processes> slot([]() -> std::shared_ptr<Processes> { return std::make_shared<Win32Processes>(); });

}  // namespace

std::optional<ProcessFacts> process_facts(long long pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFll) return std::nullopt;
  std::optional<long long> parent;
  for (auto [id, parent_id] : parent_ids())
    if (id == pid) parent = parent_id;
  ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // An ended process whose object someone still holds is in no snapshot.
  if (!parent && !process.h) return std::nullopt;
  ProcessFacts facts;
  facts.parent = parent.value_or(0);
  if (process.h) {
    facts.alive = WaitForSingleObject(process.h, 0) == WAIT_TIMEOUT;
    // Ended, but its object is still held open somewhere.
    facts.zombie = !facts.alive;
    facts.started = creation_seconds(process.h);
  } else {
    facts.alive = true;  // listed, but closed to this user
  }
  if (facts.alive) facts.argv = process_argv(pid);
  return facts;
}

std::vector<ProcessLink> process_links() {
  std::vector<ProcessLink> links;
  for (auto [id, parent_id] : parent_ids())
    links.push_back({id, parent_id, id ? creation_seconds(id) : std::nullopt});
  return links;
}

Processes& processes() { return slot.get(); }
void set_processes(std::shared_ptr<Processes> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
