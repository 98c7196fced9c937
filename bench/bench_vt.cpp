// Throughput of the terminal emulator's feed over recordings of real
// programs, over a long coloured log and over bursts of plain lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vt/vt_emulator.h"

namespace {

std::string recording(const std::string& name) {
  std::ifstream in(std::filesystem::path(PELBO_VT_FIXTURES) / (name + ".raw"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void feed_all(benchmark::State& state, const std::string& text, int cols, int rows) {
  for (auto _ : state) {
    pelbo::VTEmulator vt(cols, rows);
    // Pieces of the size a socket read hands over.
    for (size_t at = 0; at < text.size(); at += 4096) vt.feed(std::string_view(text).substr(at, 4096));
    benchmark::DoNotOptimize(vt.take_scrolled());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Recording(benchmark::State& state, const char* name, int cols, int rows) {
  const std::string text = recording(name);
  if (text.empty()) {
    state.SkipWithError("recording missing");
    return;
  }
  feed_all(state, text, cols, rows);
}
BENCHMARK_CAPTURE(BM_Recording, vim, "vim_80x24", 80, 24);
BENCHMARK_CAPTURE(BM_Recording, less, "less_120x36", 120, 36);
BENCHMARK_CAPTURE(BM_Recording, top, "top_80x24", 80, 24);
BENCHMARK_CAPTURE(BM_Recording, htop, "htop_120x36", 120, 36);
BENCHMARK_CAPTURE(BM_Recording, scroll, "scroll_80x24", 80, 24);

void BM_ColouredLog(benchmark::State& state) {
  std::string log;
  for (int i = 0; log.size() < 10u * 1024 * 1024; ++i) {
    log += "\x1b[3" + std::to_string(i % 8) + "m2026-12-26 20:00:" + std::to_string(i % 60) +
           "\x1b[0m \x1b[1mINFO\x1b[22m request " + std::to_string(i) + " served in 12 ms \xe2\x9c\x93\r\n";
  }
  feed_all(state, log, 120, 36);
}
BENCHMARK(BM_ColouredLog)->Unit(benchmark::kMillisecond);

// A burst of `lines` plain lines in one feed, the scrollback taken after it.
void BM_PlainBurst(benchmark::State& state) {
  std::string text;
  for (long long i = 0; i < state.range(0); ++i)
    text += "[" + std::to_string(i) + "] compiling module " + std::to_string(i % 977) + ".cpp\r\n";
  for (auto _ : state) {
    pelbo::VTEmulator vt(120, 40);
    vt.feed(text);
    benchmark::DoNotOptimize(vt.take_scrolled());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainBurst)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(1000000);

}  // namespace
