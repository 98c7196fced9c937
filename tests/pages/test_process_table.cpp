#include <gtest/gtest.h>

#include "app_window/pages/process_table.h"
#include "tk/palette.h"

using namespace pelbo;

namespace {

TableMetrics unscaled() {
  return TableMetrics::scaled([](double v) { return static_cast<int>(v); });
}

}  // namespace

TEST(ProcessTable, ColumnsFollowTheWidthFromTheRight) {
  const TableMetrics m = unscaled();
  const ProcessColumns c = process_columns(m, 800);
  EXPECT_EQ(c.pill_right, 790);
  EXPECT_EQ(c.pill_center, 748);
  EXPECT_EQ(c.mem, 790 - 84 - 22);
  EXPECT_EQ(c.cpu, c.mem - 96);
  EXPECT_EQ(c.pid, c.cpu - 80);
  EXPECT_EQ(c.name, 14);
  EXPECT_EQ(c.name_w, c.pid - 64 - 14);
  // A narrow table keeps a name column of at least 60.
  EXPECT_EQ(process_columns(m, 300).name_w, 60);
  // At twice the scale every length doubles.
  const TableMetrics big = TableMetrics::scaled([](double v) { return static_cast<int>(v * 2); });
  EXPECT_EQ(big.row_h, 72);
  EXPECT_EQ(process_columns(big, 1600).pill_center, 1600 - 20 - 84);
}

TEST(ProcessTable, HitTestFindsPillsOnlyAfterLayout) {
  const TableMetrics m = unscaled();
  const ProcessColumns c = process_columns(m, 800);
  struct Case {
    double x, y;
    int count;
    ProcessHit hit;
  };
  for (const Case& k : {
           Case{748, 18, 3, {0, true}},           // the first row's pill centre
           Case{748 - 42, 36 + 18 - 13, 3, {1, true}},  // the second pill's top-left corner
           Case{748 - 43, 18, 3, {0, false}},     // just left of the pill
           Case{748, 18 + 14, 3, {0, false}},     // below the pill, same row
           Case{100, 18, 3, {0, false}},          // the row elsewhere
           Case{748, 3 * 36 + 18, 3, {-1, false}},  // past the last row
           Case{748, -1, 3, {-1, false}},         // above the first
           Case{748, 18, 0, {-1, false}},         // no rows
       })
    EXPECT_EQ(process_hit(m, c, k.x, k.y, k.count), k.hit) << k.x << "," << k.y;
  // Before the first layout the rows are known but nothing is a pill.
  EXPECT_EQ(process_hit(m, std::nullopt, 748, 18, 3), (ProcessHit{0, false}));
}

TEST(ProcessTable, CellsOfARow) {
  struct Case {
    Json row;
    ProcessCells cells;
  };
  for (const Case& k : {
           Case{{{"pid", 4321}, {"name", "chrome.exe"}, {"cpu", 19.9}, {"mem_mb", 1536}},
                {"chrome.exe", "4321", "19.9%", "1.5 GB", TEXT}},
           Case{{{"pid", 7}, {"name", "a"}, {"cpu", 20.0}, {"mem_mb", 512.4}}, {"a", "7", "20.0%", "512 MB", AMBER}},
           Case{{{"pid", 8}, {"name", "b"}, {"cpu", 50}, {"mem_mb", 1023.6}}, {"b", "8", "50.0%", "1024 MB", RED}},
           // No name, no CPU, no memory, no PID.
           Case{Json::object(), {"?", "", "0.0%", "—", TEXT}},
           Case{{{"name", ""}, {"cpu", nullptr}}, {"?", "", "0.0%", "—", TEXT}},
       })
    EXPECT_EQ(process_cells(k.row), k.cells) << k.row.dump();
}
