// Every process in one kernel query (NtQuerySystemInformation, class 5),
// and the per-process walk through Toolhelp that stands in when it fails.
#include "platform/process_snapshot.h"

#include <windows.h>
#include <winternl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <unordered_map>

#include "platform/win32/wide_text.h"

namespace pelbo::platform {
namespace {

constexpr uint32_t STATUS_MISMATCH = 0xC0000004u;  // STATUS_INFO_LENGTH_MISMATCH
constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
constexpr uint32_t FIRST_BUFFER = 1u << 20;
constexpr int MAX_CALLS = 6;

using NtQueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

uint64_t as_u64(const LARGE_INTEGER& v) { return static_cast<uint64_t>(v.QuadPart); }

uint64_t filetime_u64(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

}  // namespace

std::optional<std::vector<unsigned char>> query_with_growth(const SystemQuery& query) {
  std::vector<unsigned char> buffer(FIRST_BUFFER);
  for (int call = 0; call < MAX_CALLS; ++call) {
    uint32_t needed = 0;
    uint32_t status = query(buffer.data(), static_cast<uint32_t>(buffer.size()), &needed);
    if (status == 0) return buffer;
    if (status != STATUS_MISMATCH) return std::nullopt;
    size_t next = std::max<size_t>(buffer.size() * 2, size_t(needed) + 65536);
    if (next > 0xFFFFFFFFu) return std::nullopt;
    buffer.assign(next, 0);
  }
  return std::nullopt;
}

std::optional<RawSnapshot> walk_process_records(const std::vector<unsigned char>& buffer) {
  RawSnapshot snap;
  std::unordered_map<uint64_t, size_t> index;  // pid -> its place in snap
  const unsigned char* base = buffer.data();
  const size_t size = buffer.size();
  size_t offset = 0;
  for (;;) {
    if (offset + sizeof(SYSTEM_PROCESS_INFORMATION) > size) return std::nullopt;
    SYSTEM_PROCESS_INFORMATION rec;
    std::memcpy(&rec, base + offset, sizeof rec);
    uint64_t pid = reinterpret_cast<uintptr_t>(rec.UniqueProcessId);
    RawProcess p;
    if (rec.ImageName.Buffer && rec.ImageName.Length > 0) {
      auto name = reinterpret_cast<const unsigned char*>(rec.ImageName.Buffer);
      size_t bytes = rec.ImageName.Length;
      // The name lives in the same buffer; anything else is a damaged record.
      if (name < base || name + bytes > base + size) return std::nullopt;
      std::wstring wide(bytes / 2, L'\0');
      std::memcpy(wide.data(), name, wide.size() * sizeof(wchar_t));
      p.name = from_wide(wide);
    } else if (pid == 0) {
      p.name = "System Idle Process";
    }
    p.create_time = as_u64(rec.CreateTime);
    p.cpu_time = as_u64(rec.UserTime) + as_u64(rec.KernelTime);
    p.working_set = rec.VirtualMemoryCounters.WorkingSetSize;
    p.threads = rec.NumberOfThreads;
    // A later record of the same id replaces the earlier one in place.
    auto [at, added] = index.try_emplace(pid, snap.size());
    if (added) {
      snap.emplace_back(pid, std::move(p));
    } else {
      snap[at->second].second = std::move(p);
    }
    if (rec.NextEntryOffset == 0) break;
    offset += rec.NextEntryOffset;
  }
  return snap;
}

std::optional<RawSnapshot> raw_snapshot() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  auto fn = reinterpret_cast<NtQueryFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (!fn) return std::nullopt;
  auto buffer = query_with_growth([fn](void* buf, uint32_t size, uint32_t* needed) {
    ULONG out = 0;
    auto status = static_cast<uint32_t>(fn(SYSTEM_PROCESS_INFORMATION_CLASS, buf, size, &out));
    *needed = out;
    return status;
  });
  if (!buffer) return std::nullopt;
  return walk_process_records(*buffer);
}

std::vector<WalkedProcess> walk_processes() {
  std::vector<WalkedProcess> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
    WalkedProcess w;
    w.pid = entry.th32ProcessID;
    w.name = from_wide(std::wstring_view(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH)));
    if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID)) {
      FILETIME created, exited, kernel, user;
      if (GetProcessTimes(h, &created, &exited, &kernel, &user)) {
        w.create_time = filetime_u64(created);
        w.cpu_time = filetime_u64(kernel) + filetime_u64(user);
      }
      PROCESS_MEMORY_COUNTERS mem{};
      if (K32GetProcessMemoryInfo(h, &mem, sizeof mem)) w.resident = mem.WorkingSetSize;
      CloseHandle(h);
    }
    out.push_back(std::move(w));
  }
  CloseHandle(snap);
  return out;
}

}  // namespace pelbo::platform
