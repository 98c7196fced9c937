// One heartbeat reading and one process sample on this machine.
#include <benchmark/benchmark.h>

#include "platform/system_info.h"
#include "telemetry.h"
#include "tools/proc_snapshot.h"

namespace {

void BM_Collect(benchmark::State& state) {
  pelbo::TelemetryOptions o;
  o.background = false;  // the slow readings are the background thread's
  pelbo::TelemetryCollector collector(o);
  for (auto _ : state) benchmark::DoNotOptimize(collector.collect());
}
BENCHMARK(BM_Collect)->Unit(benchmark::kMillisecond);

void BM_Sample(benchmark::State& state) {
  pelbo::ProcessSampler sampler(pelbo::platform::logical_cpu_count());
  sampler.sample();  // the first sample waits for its interval
  for (auto _ : state) benchmark::DoNotOptimize(sampler.sample());
  state.counters["processes"] = static_cast<double>(sampler.sample()->size());
}
BENCHMARK(BM_Sample)->Unit(benchmark::kMillisecond);

}  // namespace
