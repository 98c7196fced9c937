// One frame of the terminal view: a full 200 x 60 screen of coloured text
// parsed and drawn into the text widget, with the widget's own redisplay;
// and bursts of 1,000 to 1,000,000 lines of output shown in one frame, with
// the scrollback already full as in a long session.
// Needs an X display; without one it reports that and measures nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "term_view.h"
#include "tk/interp.h"

namespace {

// Every row of a 200 x 60 screen in eight colours, bold and plain, from the top.
std::string coloured_screen(int frame) {
  std::string out = "\x1b[H";
  for (int row = 0; row < 60; ++row) {
    for (int run = 0; run < 20; ++run) {
      const int colour = (row + run + frame) % 8;
      out += "\x1b[" + std::string(run % 2 ? "1;" : "") + "3" + std::to_string(colour) + "m";
      std::string word = "word" + std::to_string((row * 20 + run + frame) % 100000);
      word.resize(10, ' ');  // 20 runs of 10 cells fill the row
      out += word;
    }
    out += "\x1b[0m";
    if (row < 59) out += "\r\n";
  }
  return out;
}

// Runs `body` with a terminal view of `cols` x `rows` in its own window, or
// reports that there is no X display.
template <typename Body>
void with_view(benchmark::State& state, int cols, int rows, Body body) {
  std::unique_ptr<pelbo::tk::Interp> tk;
  try {
    tk = pelbo::tk::Interp::create();
  } catch (const pelbo::tk::TclError& e) {
    state.SkipWithError((std::string("no X display: ") + e.what()).c_str());
    return;
  }
  {
    pelbo::TerminalViewOptions o;
    o.family = "DejaVu Sans Mono";
    o.on_input = [](const std::string&) {};
    pelbo::TerminalView view(*tk, ".", o);
    tk->call({"pack", view.path, "-fill", "both", "-expand", 1});
    view.resize_to(cols, rows);
    body(*tk, view);
  }
  tk.reset();
  pelbo::tk::finish_thread();
}

void BM_FullColouredFrame(benchmark::State& state) {
  with_view(state, 200, 60, [&](pelbo::tk::Interp& tk, pelbo::TerminalView& view) {
    tk.call({"update"});
    int frame = 0;
    for (auto _ : state) {
      view.feed(coloured_screen(frame++));
      view.run_frame();
      tk.call({"update", "idletasks"});
    }
    state.counters["styles"] = static_cast<double>(view.style_tags().size());
  });
}
BENCHMARK(BM_FullColouredFrame)->Unit(benchmark::kMillisecond);

// `lines` lines of a build log, numbered from `first`.
std::string burst(long long first, long long lines) {
  std::string out;
  out.reserve(static_cast<size_t>(lines) * 40);
  for (long long i = first; i < first + lines; ++i)
    out += "[" + std::to_string(i) + "] compiling module " + std::to_string(i % 977) + ".cpp\r\n";
  return out;
}

void BM_BurstInOneFrame(benchmark::State& state) {
  with_view(state, 120, 40, [&](pelbo::tk::Interp& tk, pelbo::TerminalView& view) {
    view.feed(burst(0, pelbo::SCROLLBACK_MAX + 100));  // a full scrollback first
    view.run_frame();
    tk.call({"update"});
    const long long lines = state.range(0);
    long long first = pelbo::SCROLLBACK_MAX + 100;
    for (auto _ : state) {
      state.PauseTiming();
      std::string text = burst(first, lines);
      first += lines;
      state.ResumeTiming();
      view.feed(std::move(text));
      view.run_frame();
      tk.call({"update", "idletasks"});
    }
    state.counters["scrollback"] = static_cast<double>(view.scrollback());
  });
}
BENCHMARK(BM_BurstInOneFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000);

}  // namespace
