#include "tools/proc_snapshot.h"

#include <algorithm>
#include <unordered_map>

#include "base/numfmt.h"

namespace pelbo {
namespace {

constexpr double FIRST_INTERVAL_SEC = 0.25;
constexpr double MIB = 1048576.0;

}  // namespace

ProcessSampler::ProcessSampler(int cpu_count, SnapshotSource source, Clock& clock, Sleeper& sleeper)
    : cpu_count_(std::max(cpu_count, 1)), source_(std::move(source)), clock_(clock), sleeper_(sleeper) {}

std::optional<std::vector<ProcessRow>> ProcessSampler::sample() {
  auto snap = source_();
  if (!snap) return std::nullopt;
  double now = clock_.monotonic();
  auto before = std::move(previous_);
  double before_time = previous_time_;
  previous_ = *snap;
  previous_time_ = now;
  if (!before) {
    sleeper_.sleep_for(FIRST_INTERVAL_SEC);
    return sample();
  }

  double capacity = std::max(1.0, (now - before_time) * 1e7) * cpu_count_;
  std::unordered_map<uint64_t, const platform::RawProcess*> old;
  old.reserve(before->size());
  for (auto& [pid, p] : *before) old[pid] = &p;

  std::vector<ProcessRow> rows;
  rows.reserve(snap->size());
  for (auto& [pid, p] : *snap) {
    if (pid == 0) continue;
    double share = 0.0;
    auto it = old.find(pid);
    if (it != old.end() && it->second->create_time == p.create_time)
      share = std::max(0.0, (double(p.cpu_time) - double(it->second->cpu_time)) / capacity * 100.0);
    rows.push_back({pid, p.name, round_half_even(std::min(share, 100.0), 1),
                    round_half_even(double(p.working_set) / MIB, 1), p.threads});
  }
  return rows;
}

}  // namespace pelbo
