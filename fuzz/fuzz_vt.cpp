// Feeds arbitrary output to the terminal emulator. The first bytes choose the
// screen size and how the rest is cut into pieces; resizes, screen switches
// and a shorter screen made tall again fall between the pieces of a second
// run. Stops the run when the cursor leaves the screen, a row's runs are
// wider than the screen, the right half of a wide character stands alone,
// the pieces give another screen than one feed of the same text, a shorter
// screen made tall again loses a row it had room to keep, or passing over
// the start of a long burst (the input repeated) changes what is shown.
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
    const auto& row = buffer[static_cast<size_t>(y)];
    for (size_t x = 0; x < row.size(); ++x)
      if (row[x].ch.empty() && (x == 0 || vt::char_width(utf8::decode(row[x - 1].ch).at(0)) != 2))
        fail("the right half of a wide character without its left half");
  }
}

std::vector<std::vector<StyleRun>> shown(const VTEmulator& vt) {
  std::vector<std::vector<StyleRun>> rows;
  for (int y = 0; y < vt.rows(); ++y) rows.push_back(vt.row_runs(y));
  return rows;
}

// A shorter screen gives its blank rows below the cursor, then rows above
// the cursor to the scrollback; only rows with text below the cursor that
// still do not fit may go. Made tall again, the screen is what it was.
void shrink_and_grow(VTEmulator& vt, int by) {
  const int rows = vt.rows();
  const int cut = std::min(by, rows - 2);
  if (cut <= 0 || vt.alt()) return;
  const auto before = shown(vt);
  const VTCursor cursor = vt.cursor();
  int blank = 0;
  for (int y = rows - 1; y > cursor.y && before[static_cast<size_t>(y)].empty(); --y) ++blank;
  const bool room = cut - std::min(cut, blank) <= cursor.y;
  vt.resize(vt.cols(), rows - cut);
  check(vt);
  vt.resize(vt.cols(), rows);
  check(vt);
  if (room && (shown(vt) != before || vt.cursor() != cursor)) fail("a shorter screen made tall again lost a row");
}

// The input again and again, past the size at which bursts are passed over:
// with and without passing over, the same screen, cursor, attributes and
// scrollback.
void burst_equivalence(std::string_view text, int cols, int rows) {
  if (text.find('\n') == std::string_view::npos) return;
  std::string burst;
  while (burst.size() < 4 * static_cast<size_t>(SCROLLBACK_MAX + rows + 1)) burst += text;
  size_t plain_end = 0;
  if (!vt::burst_skip(burst, rows, SCROLLBACK_MAX, plain_end)) return;
  VTEmulator fast(cols, rows, [](const std::string&) {});
  VTEmulator slow(cols, rows, [](const std::string&) {});
  slow.skip_bursts = false;
  fast.feed(burst);
  slow.feed(burst);
  if (fast.passed_over() == 0) return;
  if (fast.screen().buffer != slow.screen().buffer || fast.cursor() != slow.cursor() ||
      !(fast.screen().cursor.attrs == slow.screen().cursor.attrs) ||
      fast.take_scrolled().rows != slow.take_scrolled().rows)
    fail("passing over a burst changed what is shown");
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
      case 4: shrink_and_grow(mixed, 1 + static_cast<int>(ops() % 30)); break;
      default: continue;
    }
    check(mixed);
    for (const auto& row : mixed.take_scrolled().rows) {
      int width = 0;
      for (const auto& run : row)
        for (char32_t cp : utf8::decode(run.text)) width += vt::char_width(cp);
      if (width > 500) fail("captured row too wide");
    }
    mixed.take_dirty();
  }
  check(mixed);
  if (mixed.screen().scrollback().size() > static_cast<size_t>(SCROLLBACK_MAX)) fail("scrollback beyond its cap");
  if (op_seed % 8 == 0) burst_equivalence(text, cols, rows);
  return 0;
}
