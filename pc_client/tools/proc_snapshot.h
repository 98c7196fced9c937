// The fast process sampler: two successive whole-system snapshots give each
// process's CPU share of the whole machine, with its memory and threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/process_snapshot.h"

namespace pelbo {

// One process of a sample. `threads` is missing in the rows of the
// collector's per-process fallback.
struct ProcessRow {
  uint64_t pid = 0;
  std::string name;
  double cpu = 0;     // percent of the whole machine, one decimal, 0 to 100
  double mem_mb = 0;  // working set in MiB, one decimal
  std::optional<uint32_t> threads;
};

using SnapshotSource = std::function<std::optional<platform::RawSnapshot>()>;

class ProcessSampler {
 public:
  explicit ProcessSampler(int cpu_count, SnapshotSource source = platform::raw_snapshot,
                          Clock& clock = system_clock(), Sleeper& sleeper = real_sleeper());

  // Every process but id 0, in the snapshot's order; none when no snapshot
  // could be taken. The first successful call waits a quarter of a second
  // so that its figures already cover a real interval. Not thread-safe.
  std::optional<std::vector<ProcessRow>> sample();

 private:
  int cpu_count_;
  SnapshotSource source_;
  Clock& clock_;
  Sleeper& sleeper_;
  std::optional<platform::RawSnapshot> previous_;
  double previous_time_ = 0.0;
};

}  // namespace pelbo
