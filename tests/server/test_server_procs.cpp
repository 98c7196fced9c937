// The Processes tab's pure rules: the cells and CPU colours, the 15-row
// cut, a stale order dropped, and the table and status texts.
#include <gtest/gtest.h>

#include "app_window/server/server_agent.h"
#include "app_window/server/server_procs.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

TEST(ServerProcs, CellsAndCpuColours) {
  const std::pair<double, const char*> colours[] = {{19.9, SOFT}, {20, AMBER}, {49.9, AMBER}, {50, RED}, {0, SOFT}};
  for (const auto& [cpu, want] : colours) EXPECT_EQ(process_cpu_color(cpu), want) << cpu;
  EXPECT_EQ(process_cpu_color(nullptr), SOFT);
  const ServerProcCells c = server_proc_cells(Json{{"pid", 412},
                                            {"name", "a-very-long-process-name-that-goes-on"},
                                            {"user", "www-data-and-more"},
                                            {"cpu", 49.94},
                                            {"memory_mb", 1536},
                                            {"command", std::string(80, 'c')}});
  EXPECT_EQ(c.text[0], "412");
  EXPECT_EQ(c.text[1], "a-very-long-process-name-…");
  EXPECT_EQ(c.text[2], "www-data-and-…");
  EXPECT_EQ(c.text[3], "49.9%");
  EXPECT_EQ(c.text[4], "1.5 GB");
  EXPECT_EQ(c.text[5], std::string(63, 'c') + "…");
  EXPECT_EQ(c.cpu_color, AMBER);
  const ServerProcCells bare = server_proc_cells(Json::object());
  EXPECT_EQ(bare.text, (std::array<std::string, 6>{"", "?", "", "—", "—", ""}));
}

TEST(ServerProcs, ReadsAndTexts) {
  ProcsModel m;
  EXPECT_EQ(m.table_line(), "No processes.");
  EXPECT_EQ(m.begin(5), (Json{{"limit", 15}, {"sort", "memory"}}));
  EXPECT_EQ(m.table_line(), "Loading processes…");
  EXPECT_EQ(m.status(0), (std::pair<std::string, std::string>{"Loading…", DIM}));
  // CPU is picked while the memory read is out: the memory answer is dropped.
  m.sort_changed("CPU");
  EXPECT_EQ(m.begin(6)["sort"], "cpu");
  Json forty = Json::array();
  for (int i = 0; i < 40; ++i) forty.push_back(Json{{"pid", i}, {"name", "p" + std::to_string(i)}});
  forty.push_back(7);
  EXPECT_FALSE(m.done("memory", Json{{"processes", forty}}, 100));
  EXPECT_TRUE(m.rows.empty());
  EXPECT_TRUE(m.done("cpu", Json{{"processes", forty}}, 100));
  EXPECT_EQ(m.rows.size(), 15u);
  EXPECT_EQ(m.table_line(), "");
  EXPECT_EQ(m.status(100 + 3).first, "Updated just now");
  EXPECT_EQ(m.status(100 + 30).first, "Updated 30s ago");
  // A failure keeps the rows and words the reason, cut to 60 characters.
  m.begin(20);
  EXPECT_TRUE(m.done("cpu", Json{{"success", false}, {"error", std::string(70, 'e')}}, 200));
  EXPECT_EQ(m.rows.size(), 15u);
  EXPECT_EQ(m.status(200), (std::pair<std::string, std::string>{std::string(59, 'e') + "…", SOFT_RED}));
  // The first answer fails: the table shows the error; a time-out names
  // the engine's own wait, the action having none of its own.
  ProcsModel first;
  first.begin(0);
  first.done("memory", Json{{"success", false}, {"error", "TIMEOUT"}}, 10);
  EXPECT_NE(first.table_line().find(fmt_wait(SERVER_ENGINE_WAIT_SEC)), std::string::npos) << first.table_line();
  first.begin(1);
  first.done("memory", Json{{"success", true}}, 10);
  EXPECT_EQ(first.table_line(), "Couldn't list the processes.");
}

}  // namespace
}  // namespace pelbo
