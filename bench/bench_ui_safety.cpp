// The user's block patterns run against every window title and page; a glob
// full of asterisks must stay linear in the text.
#include <benchmark/benchmark.h>

#include <string>

#include "skills/ui_safety.h"

using namespace pelbo::ui_safety;

namespace {

std::string star_a_glob() {
  std::string p;
  while (p.size() < MAX_PATTERN_CHARS) p += "*a";
  return p;
}

void BM_GlobManyStarsNoMatch(benchmark::State& state) {
  std::string pattern = star_a_glob();
  std::string title(static_cast<size_t>(state.range(0)), 'b');
  title += std::string(39, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(_pattern_hits(pattern, title));
}
BENCHMARK(BM_GlobManyStarsNoMatch)->Arg(80)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_GlobManyStarsMatch(benchmark::State& state) {
  std::string pattern = star_a_glob();
  std::string title(80, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(_pattern_hits(pattern, title));
}
BENCHMARK(BM_GlobManyStarsMatch)->Unit(benchmark::kMicrosecond);

void BM_BlockedReasonWithFiftyPatterns(benchmark::State& state) {
  pelbo::Json extra = pelbo::Json::array();
  for (int i = 0; i < 50; ++i) extra.push_back(star_a_glob().substr(0, 78) + std::to_string(i % 10) + "*");
  for (auto _ : state)
    benchmark::DoNotOptimize(blocked_reason("Quarterly report - Notepad", {"notepad.exe"}, extra));
}
BENCHMARK(BM_BlockedReasonWithFiftyPatterns)->Unit(benchmark::kMicrosecond);

}  // namespace
