// A whole-system process snapshot in one query: name, create time, CPU
// time, working set and thread count of every process. Windows asks the
// kernel for all process records at once; Linux reads /proc.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelbo::platform {

struct RawProcess {
  std::string name;          // image name, such as "chrome.exe"; may be empty
  uint64_t create_time = 0;  // 100-ns units, as the system reports it
  uint64_t cpu_time = 0;     // user plus kernel time, 100-ns units
  uint64_t working_set = 0;  // bytes
  uint32_t threads = 0;
};

// Process id and record, in the order of the system's snapshot; each id
// appears once (a later record with the same id replaced the earlier one).
using RawSnapshot = std::vector<std::pair<uint64_t, RawProcess>>;

// The snapshot; none when the system's query fails or is not available.
std::optional<RawSnapshot> raw_snapshot();

// One process of the per-process walk that stands in when the snapshot is
// not available; each reading may be missing (access denied).
struct WalkedProcess {
  uint64_t pid = 0;
  std::string name;
  std::optional<uint64_t> create_time;  // 100-ns units; tells a reused id apart
  std::optional<uint64_t> cpu_time;     // 100-ns units
  std::optional<uint64_t> resident;     // bytes
};
std::vector<WalkedProcess> walk_processes();

#ifdef _WIN32
// The query with its buffer growth, given the call to make:
// status = query(buffer, size, &needed). At most 6 calls, starting at
// 1 MiB; on STATUS_INFO_LENGTH_MISMATCH the buffer grows to the larger of
// twice its size and the needed size plus 64 KiB. Gives the filled buffer.
using SystemQuery = std::function<uint32_t(void* buffer, uint32_t size, uint32_t* needed)>;
std::optional<std::vector<unsigned char>> query_with_growth(const SystemQuery& query);

// Walks SYSTEM_PROCESS_INFORMATION records laid out in `buffer`.
std::optional<RawSnapshot> walk_process_records(const std::vector<unsigned char>& buffer);
#endif

}  // namespace pelbo::platform
