// The first-sample check that the sampler tests of both systems share: a
// busy child shows high CPU at once and a sleeping one none.
#pragma once

#include <gtest/gtest.h>

#include "platform/system_info.h"
#include "tools/proc_snapshot.h"

namespace pelbo::testing {

inline const ProcessRow* find_row(const std::vector<ProcessRow>& rows, uint64_t pid) {
  for (auto& r : rows)
    if (r.pid == pid) return &r;
  return nullptr;
}
// The row lives in the list: a temporary list is refused.
const ProcessRow* find_row(const std::vector<ProcessRow>&& rows, uint64_t pid) = delete;

// Samples once with a fresh sampler and checks the two children; gives the rows.
inline std::vector<ProcessRow> expect_busy_and_sleeping(uint64_t busy, uint64_t sleeping, const std::string& name) {
  int cpus = platform::logical_cpu_count();
  ProcessSampler sampler(cpus);
  auto rows = sampler.sample();  // waits a quarter of a second for its interval
  EXPECT_TRUE(rows);
  if (!rows) return {};
  const ProcessRow* b = find_row(*rows, busy);
  const ProcessRow* s = find_row(*rows, sleeping);
  EXPECT_TRUE(b && s);
  if (!b || !s) return *rows;
  // One of `cpus` processors kept busy is 100 / cpus percent of the machine;
  // on a loaded machine the child gets less than a whole processor.
  EXPECT_GT(b->cpu, 100.0 / cpus * 0.1);
  EXPECT_LE(b->cpu, 100.0);
  EXPECT_EQ(s->cpu, 0.0);
  EXPECT_EQ(s->name, name);
  EXPECT_GE(s->threads.value_or(0), 1u);
  EXPECT_GT(s->mem_mb, 0.0);
  EXPECT_FALSE(find_row(*rows, 0));
  return *rows;
}

}  // namespace pelbo::testing
