// Feeds arbitrary output to the terminal emulator. The first bytes choose the
// screen size and how the rest is cut into pieces; resizes and screen
// switches fall between the pieces of a second run. Stops the run when the
// cursor leaves the screen, a row's runs are wider than the screen, or the
// pieces give another screen than one feed of the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "vt/vt_emulator.h"

using namespace pelbo;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check(const VTEmulator& vt) {
  const auto c = vt.cursor();
  if (c.x < 0 || c.x >= vt.cols() || c.y < 0 || c.y >= vt.rows()) fail("cursor outside the screen");
  const auto& buffer = vt.screen().buffer;
  if (static_cast<int>(buffer.size()) != vt.rows()) fail("row count differs from the size");
  for (int y = 0; y < vt.rows(); ++y) {
    if (static_cast<int>(buffer[static_cast<size_t>(y)].size()) != vt.cols()) fail("row width differs from the size");
    int width = 0;
    for (const auto& run : vt.row_runs(y, c.y == y ? c.x + 1 : 0)) {
      if (!utf8::is_valid(run.text)) fail("run text is not UTF-8");
      for (char32_t cp : utf8::decode(run.text)) width += vt::char_width(cp);
    }
    if (width > vt.cols()) fail("runs wider than the screen");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int cols = 2 + data[0] % 130;
  const int rows = 2 + data[1] % 60;
  const unsigned cut_seed = data[2];
  const unsigned op_seed = data[3];
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);

  // One feed against the same text in pieces.
  VTEmulator whole(cols, rows);
  whole.feed(text);
  check(whole);
  VTEmulator pieces(cols, rows);
  std::mt19937 cuts(cut_seed);
  std::uniform_int_distribution<size_t> piece(1, 16);
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min(piece(cuts), text.size() - at);
    pieces.feed(text.substr(at, n));
    at += n;
  }
  if (pieces.screen().buffer != whole.screen().buffer || pieces.cursor() != whole.cursor())
    fail("pieces differ from one feed");

  // Resizes and screen switches between pieces.
  VTEmulator mixed(cols, rows, [](const std::string&) {});
  std::mt19937 ops(op_seed);
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min(piece(ops), text.size() - at);
    mixed.feed(text.substr(at, n));
    at += n;
    switch (ops() % 64) {
      case 0: mixed.resize(static_cast<int>(ops() % 140), static_cast<int>(ops() % 70)); break;
      case 1: mixed.feed("\x1b[?1049h"); break;
      case 2: mixed.feed("\x1b[?1049l"); break;
      case 3: mixed.feed("\x1b[?47h"); break;
      default: continue;
    }
    check(mixed);
    for (const auto& row : mixed.take_scrolled())
      if (static_cast<int>(row.size()) > 500) fail("captured row too wide");
    mixed.take_dirty();
  }
  check(mixed);
  return 0;
}
