// Replays recordings of real programs (made by tests/server/fixtures/vt/record.sh
// under tmux) in random pieces, and compares the screen at each checkpoint
// with the pane tmux showed at the same point of the output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vt/vt_emulator.h"

namespace pelbo {
namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(PELBO_TEST_SOURCE_DIR) / "server/fixtures/vt";

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Checkpoint {
  size_t offset = 0;
  int x = 0, y = 0;
  bool cursor_shown = true, alt = false, app_cursor = false, insert = false, origin = false, wrap = true;
  std::vector<std::string> pane;
  std::vector<std::string> history;
};

struct Recording {
  std::string name;
  int cols = 0, rows = 0;
  std::string output;  // what the program wrote, without script's header and trailer
  std::vector<Checkpoint> checks;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

Recording load(const std::string& name) {
  Recording rec;
  rec.name = name;
  const auto size = name.substr(name.rfind('_') + 1);
  rec.cols = std::stoi(size.substr(0, size.find('x')));
  rec.rows = std::stoi(size.substr(size.find('x') + 1));
  std::string raw = read_all(FIXTURES / (name + ".raw"));
  if (raw.starts_with("Script started")) raw.erase(0, raw.find('\n') + 1);
  if (auto end = raw.rfind("\nScript done on "); end != std::string::npos) raw.resize(end);
  rec.output = raw;
  const auto lines = split_lines(read_all(FIXTURES / (name + ".checks")));
  for (size_t i = 0; i < lines.size();) {
    if (!lines[i].starts_with("== ")) {
      ++i;
      continue;
    }
    Checkpoint c;
    std::istringstream head(lines[i].substr(3));
    int shown, alt, keypad, insert, origin, wrap, hist;
    head >> c.offset >> c.x >> c.y >> shown >> alt >> keypad >> insert >> origin >> wrap >> hist;
    c.cursor_shown = shown;
    c.alt = alt;
    c.app_cursor = keypad;
    c.insert = insert;
    c.origin = origin;
    c.wrap = wrap;
    ++i;
    for (int r = 0; r < rec.rows && i < lines.size(); ++r) c.pane.push_back(lines[i++]);
    if (i < lines.size() && lines[i].starts_with("## history ")) {
      const int n = std::stoi(lines[i].substr(11));
      ++i;
      for (int r = 0; r < n && i < lines.size(); ++r) c.history.push_back(lines[i++]);
    }
    rec.checks.push_back(std::move(c));
  }
  return rec;
}

// The cells tmux showed: its capture (styles carried from line to line) drawn
// into a screen of the same size without wrapping, with how far each line
// of the capture reached.
struct Pane {
  std::vector<VTRow> rows;
  std::vector<size_t> widths;
};

Pane expected_rows(const std::vector<std::string>& lines, int cols) {
  VTEmulator ref(cols, static_cast<int>(lines.size()) + 1);
  ref.feed("\x1b[?7l");
  Pane pane;
  for (size_t y = 0; y < lines.size(); ++y) {
    ref.feed("\x1b[" + std::to_string(y + 1) + ";1H" + lines[y]);
    const auto& cur = ref.screen().cursor;
    pane.widths.push_back(cur.pending_wrap ? static_cast<size_t>(cols) : static_cast<size_t>(cur.x));
  }
  pane.rows.assign(ref.screen().buffer.begin(), ref.screen().buffer.begin() + static_cast<long>(lines.size()));
  return pane;
}

std::string describe(const VTCell& c) {
  std::string s = "'" + c.ch + "' fg=" + c.fg + " bg=" + c.bg;
  if (c.bold) s += " bold";
  if (c.italic) s += " italic";
  if (c.underline) s += " underline";
  if (c.strike) s += " strike";
  if (c.reverse) s += " reverse";
  return s;
}

// A blank shows only its background and reverse; tmux's capture pads lines
// with blanks in whatever style came last, so nothing else of a blank counts.
// Past the end of a captured line tmux gives no styles at all: only the
// character counts there.
bool same_cell(const VTCell& want, const VTCell& got, bool styled) {
  if (want.ch != got.ch) return false;
  if (!styled) return true;
  if (want.ch == " ") return want.bg == got.bg && want.reverse == got.reverse;
  return want == got;
}

// The first difference between the rows, or empty text.
std::string first_difference(const Pane& want, const std::vector<VTRow>& got, const std::string& what) {
  if (want.rows.size() != got.size())
    return what + ": " + std::to_string(got.size()) + " rows, tmux has " + std::to_string(want.rows.size());
  for (size_t y = 0; y < want.rows.size(); ++y) {
    for (size_t x = 0; x < want.rows[y].size() && x < got[y].size(); ++x) {
      if (!same_cell(want.rows[y][x], got[y][x], x < want.widths[y])) {
        return what + " row " + std::to_string(y) + " column " + std::to_string(x) + ": tmux " +
               describe(want.rows[y][x]) + ", ours " + describe(got[y][x]);
      }
    }
  }
  return {};
}

class VTReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(VTReplay, MatchesTmuxAtEveryCheckpoint) {
  const Recording rec = load(GetParam());
  ASSERT_FALSE(rec.checks.empty()) << rec.name;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed * 7919u + static_cast<unsigned>(rec.output.size()));
    std::uniform_int_distribution<size_t> piece(1, 97);
    VTEmulator vt(rec.cols, rec.rows);
    std::vector<VTRow> scrolled;
    size_t fed = 0;
    for (size_t k = 0; k < rec.checks.size(); ++k) {
      const Checkpoint& c = rec.checks[k];
      ASSERT_LE(c.offset, rec.output.size());
      while (fed < c.offset) {
        const size_t n = std::min(piece(rng), c.offset - fed);
        vt.feed(std::string_view(rec.output).substr(fed, n));
        fed += n;
      }
      for (const auto& row : vt.take_scrolled().rows) scrolled.push_back(runs_to_cells(row, rec.cols));
      const std::string where = rec.name + " checkpoint " + std::to_string(k) + " seed " + std::to_string(seed);
      const auto diff = first_difference(expected_rows(c.pane, rec.cols), vt.screen().buffer, where);
      ASSERT_TRUE(diff.empty()) << diff;
      // With a wrap pending tmux puts the cursor one past the last column; ours stays on it.
      EXPECT_EQ(vt.cursor().x, std::min(c.x, rec.cols - 1)) << where;
      EXPECT_EQ(vt.cursor().y, c.y) << where;
      EXPECT_EQ(!vt.cursor().hidden, c.cursor_shown) << where;
      EXPECT_EQ(vt.alt(), c.alt) << where;
      EXPECT_EQ(vt.app_cursor(), c.app_cursor) << where;
      EXPECT_EQ(vt.screen().mode.contains(vt::MODE_IRM), c.insert) << where;
      EXPECT_EQ(vt.screen().mode.contains(vt::MODE_DECOM), c.origin) << where;
      EXPECT_EQ(vt.screen().mode.contains(vt::MODE_DECAWM), c.wrap) << where;
      if (!c.history.empty()) {
        const auto d = first_difference(expected_rows(c.history, rec.cols), scrolled, where + " scrollback");
        ASSERT_TRUE(d.empty()) << d;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, VTReplay,
                         ::testing::Values("vim_80x24", "less_120x36", "top_80x24", "htop_120x36", "scroll_80x24"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace pelbo
