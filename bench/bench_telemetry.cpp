// One heartbeat reading and one process sample on this machine; then, in the
// same run, one heartbeat's work (collect() plus sample()) beside the same
// fields read by psutil (bench/psutil_heartbeat.py), taking turns, with the
// ratio of the two medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The median seconds of one heartbeat's work over `count` heartbeats.
double heartbeat_work(pelbo::TelemetryCollector& collector, pelbo::ProcessSampler& sampler, int count,
                      size_t& processes) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(collector.collect());
    auto rows = sampler.sample();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    processes = rows ? rows->size() : 0;
  }
  return median(times);
}

// psutil's median over `count` readings, or a negative value when Python
// or psutil is missing.
double psutil_work(int count, long& processes) {
  pelbo::ProcessOptions o;
  o.argv = {PELBO_PYTHON, PELBO_PSUTIL_SCRIPT, std::to_string(count)};
  o.timeout_sec = 300;
  auto r = pelbo::process_runner().run(o);
  double seconds = -1;
  std::istringstream out(r.out);
  if (r.exit_code != 0 || !(out >> seconds >> processes)) {
    std::fprintf(stderr, "[-] psutil reading failed: %s%s\n", r.error.c_str(), r.err.c_str());
    return -1;
  }
  return seconds;
}

void compare_with_psutil() {
  constexpr int ROUNDS = 5, COUNT = 20;
  pelbo::TelemetryOptions o;
  o.background = false;
  pelbo::TelemetryCollector collector(o);
  pelbo::ProcessSampler sampler(pelbo::platform::logical_cpu_count());
  sampler.sample();
  std::vector<double> ours, theirs;
  size_t our_rows = 0;
  long their_rows = 0;
  for (int r = 0; r < ROUNDS; ++r) {
    ours.push_back(heartbeat_work(collector, sampler, COUNT, our_rows));
    double p = psutil_work(COUNT, their_rows);
    if (p < 0) return;
    theirs.push_back(p);
  }
  const double a = median(ours), b = median(theirs);
  std::printf("\none heartbeat's work, median of %d rounds of %d:\n", ROUNDS, COUNT);
  std::printf("  collect() + sample(): %8.3f ms (%zu processes)\n", a * 1000, our_rows);
  std::printf("  psutil, same fields:  %8.3f ms (%ld processes)\n", b * 1000, their_rows);
  std::printf("  ratio: %.3fx (goal <= 0.25x)\n", b > 0 ? a / b : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_psutil();
  return 0;
}
