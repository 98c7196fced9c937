#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_window/pages/processes_model.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"
#include "tk/palette.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

namespace {

Json proc(int pid, const std::string& name, double cpu, double mem) {
  return {{"pid", pid}, {"name", name}, {"cpu", cpu}, {"mem_mb", mem}, {"threads", 4}};
}

Json many(int count) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) rows.push_back(proc(1000 + i, "app" + std::to_string(i), 100.0 - i * 0.1, 10));
  return rows;
}

std::vector<int> pids(const Json& rows) {
  std::vector<int> out;
  for (const Json& r : rows) out.push_back(r["pid"].get<int>());
  return out;
}

// The model on a fake clock with a recording view: reads and kills wait in
// lists until the test answers them.
struct Rig {
  FakeClock clock;
  FakeUiTimer timer{clock};
  struct Read {
    std::string sort;
    bool fresh;
    std::function<void(Json)> done;
    std::function<void(std::string)> failed;
  };
  std::vector<Read> reads;
  std::vector<std::pair<Json, std::function<void(Json)>>> kills;
  struct Question {
    std::string heading, message, ok;
    std::function<void()> yes;
  };
  std::vector<Question> questions;
  int drawn = 0;
  Json rows;
  std::string empty, subtitle, status, status_color, filter;
  bool shown = true;
  ProcessesModel model{PageEnv{clock, timer}, ProcessesView{
                                                  [this](const std::string& sort, bool fresh, auto done, auto failed) {
                                                    reads.push_back({sort, fresh, done, failed});
                                                  },
                                                  [this](const Json& pid, auto done) { kills.emplace_back(pid, done); },
                                                  [this](const std::string& h, const std::string& m,
                                                         const std::string& ok, std::function<void()> yes) {
                                                    questions.push_back({h, m, ok, yes});
                                                  },
                                                  [this](const Json& r, const std::string& e) {
                                                    ++drawn;
                                                    rows = r;
                                                    empty = e;
                                                  },
                                                  [this](const std::string& s) { subtitle = s; },
                                                  [this](const std::string& t, const std::string& c) {
                                                    status = t;
                                                    status_color = c;
                                                  },
                                                  [this] { return filter; },
                                                  [this] { return shown; },
                                              }};
  // Shows the page and answers its first read with `data`.
  void start(const Json& data) {
    model.on_show();
    reads.back().done(data);
  }
};

}  // namespace

TEST(ProcessesModel, RenderCountsAllRowsAndShowsTheTopForty) {
  struct Case {
    Json data;
    std::string sort, filter;
    std::size_t shown;
    std::string subtitle, empty;
  };
  Json chrome = many(250);
  for (int i = 0; i < 12; ++i) chrome[i * 20]["name"] = "Chrome.exe";
  for (const Case& c : {
           Case{many(250), "cpu", "", 40, "250 processes · top 40 by CPU · refreshes every 3 s while open",
                "No processes."},
           Case{chrome, "cpu", "  CHROME ", 12,
                "250 processes · top 12 by CPU matching filter · refreshes every 3 s while open",
                "No processes match “chrome”."},
           Case{many(3), "memory", "", 3, "3 processes · top 3 by memory · refreshes every 3 s while open",
                "No processes."},
           Case{many(3), "cpu", "Zebra", 0,
                "3 processes · top 0 by CPU matching filter · refreshes every 3 s while open",
                "No processes match “zebra”."},
           Case{Json::array(), "cpu", "", 0, "0 processes · top 0 by CPU · refreshes every 3 s while open",
                "Loading processes…"},
       }) {
    const ProcessesRender r = render_processes(c.data, c.sort, c.filter);
    EXPECT_EQ(r.rows.size(), c.shown) << c.filter;
    EXPECT_EQ(r.subtitle, c.subtitle);
    EXPECT_EQ(r.empty_text, c.empty);
  }
}

TEST(ProcessesModel, FilterMatchesNamesAndTheExactPid) {
  const Json data = {proc(4321, "idle", 0, 1), proc(77, "tool4321.exe", 1, 1), proc(43210, "other", 2, 1),
                     proc(99, "x", 3, 1)};
  EXPECT_EQ(pids(render_processes(data, "cpu", "4321").rows), (std::vector<int>{77, 4321}));
  // "432" finds names holding it, never a PID by its beginning.
  EXPECT_EQ(pids(render_processes(data, "cpu", "432").rows), (std::vector<int>{77}));
}

TEST(ProcessesModel, SortsByCpuOrMemoryWithTiesKeptInOrder) {
  const Json data = {proc(1, "a", 5, 100), proc(2, "b", 9, 50), proc(3, "c", 5, 300), proc(4, "d", 1, 300),
                     {{"pid", 5}, {"name", "e"}}, proc(6, "f", 1, 300)};
  EXPECT_EQ(pids(render_processes(data, "cpu", "").rows), (std::vector<int>{2, 3, 1, 4, 6, 5}));
  // By memory, CPU breaks the ties; equal pairs keep the answer's order.
  EXPECT_EQ(pids(render_processes(data, "memory", "").rows), (std::vector<int>{3, 4, 6, 1, 2, 5}));
}

TEST(ProcessesModel, OneReadAtATimeAndTheNextThreeSecondsAfterEachAnswer) {
  Rig rig;
  rig.model.on_show();
  ASSERT_EQ(rig.reads.size(), 1u);
  EXPECT_TRUE(rig.reads[0].fresh);  // no rows yet
  EXPECT_EQ(rig.reads[0].sort, "cpu");
  // A refresh click while in flight does nothing more.
  rig.model.refresh(true);
  EXPECT_EQ(rig.reads.size(), 1u);
  rig.reads[0].done(many(5));
  EXPECT_EQ(rig.drawn, 1);
  EXPECT_EQ(rig.rows.size(), 5u);
  rig.timer.advance(2.9);
  EXPECT_EQ(rig.reads.size(), 1u);
  rig.timer.advance(0.1);
  ASSERT_EQ(rig.reads.size(), 2u);
  EXPECT_FALSE(rig.reads[1].fresh);
  // A failure keeps the rows, shows the error in red for 7 s, and goes on.
  rig.reads[1].failed("access denied");
  EXPECT_EQ(rig.status, "Couldn't read processes: access denied");
  EXPECT_EQ(rig.status_color, RED);
  EXPECT_EQ(rig.model.data.size(), 5u);
  rig.timer.advance(3.0);
  EXPECT_EQ(rig.reads.size(), 3u);
  rig.timer.advance(4.0);
  EXPECT_EQ(rig.status, "");
  // Showing again with rows reads from the background sample.
  rig.reads[2].done(many(6));
  rig.model.on_hide();
  rig.model.on_show();
  EXPECT_FALSE(rig.reads.back().fresh);
}

TEST(ProcessesModel, AReadInFlightWhenHiddenDrawsAndArmsNothing) {
  Rig rig;
  rig.start(many(3));
  rig.timer.advance(3.0);
  ASSERT_EQ(rig.reads.size(), 2u);
  const int drawn = rig.drawn;
  rig.shown = false;
  rig.model.on_hide();
  rig.reads[1].done(many(8));
  EXPECT_EQ(rig.drawn, drawn);
  EXPECT_EQ(rig.timer.pending(), 0u);
  rig.timer.advance(30);
  EXPECT_EQ(rig.reads.size(), 2u);
  // Showing draws the kept rows at once and reads again.
  rig.shown = true;
  rig.model.on_show();
  EXPECT_EQ(rig.drawn, drawn + 1);
  EXPECT_EQ(rig.rows.size(), 8u);
  EXPECT_EQ(rig.reads.size(), 3u);
}

TEST(ProcessesModel, SortSwitchAndFilterRenderWithoutReading) {
  Rig rig;
  rig.start({proc(1, "a", 9, 10), proc(2, "b", 1, 900)});
  const std::size_t reads = rig.reads.size();
  rig.model.choose_sort("Memory");
  EXPECT_EQ(rig.model.sort, "memory");
  EXPECT_EQ(pids(rig.rows), (std::vector<int>{2, 1}));
  rig.model.choose_sort("CPU");
  EXPECT_EQ(pids(rig.rows), (std::vector<int>{1, 2}));
  EXPECT_EQ(rig.reads.size(), reads);
  // Five quick keys render once, 120 ms after the last.
  const int drawn = rig.drawn;
  for (const char* typed : {"b", "b", "b", "b", "b"}) {
    rig.filter = typed;
    rig.model.filter_key();
    rig.timer.advance(0.05);
  }
  EXPECT_EQ(rig.drawn, drawn);
  rig.timer.advance(0.07);
  EXPECT_EQ(rig.drawn, drawn + 1);
  EXPECT_EQ(pids(rig.rows), (std::vector<int>{2}));
  rig.timer.advance(1.0);
  EXPECT_EQ(rig.drawn, drawn + 1);
}

TEST(ProcessesModel, EndingAProcessDropsItsRowAndReadsAgainLater) {
  Rig rig;
  rig.start({proc(10, "notepad.exe", 9, 10), proc(11, "", 1, 900)});
  rig.model.end_task(Json::object());  // an empty record is ignored
  EXPECT_TRUE(rig.questions.empty());
  rig.model.end_task(rig.rows[0]);
  ASSERT_EQ(rig.questions.size(), 1u);
  EXPECT_EQ(rig.questions[0].heading, "End notepad.exe?");
  EXPECT_EQ(rig.questions[0].message, "PID 10 will be closed right away. Unsaved work in this app will be lost.");
  EXPECT_EQ(rig.questions[0].ok, "End task");
  EXPECT_TRUE(rig.kills.empty());  // nothing before the answer
  rig.questions[0].yes();
  EXPECT_EQ(rig.status, "Ending notepad.exe (PID 10)…");
  EXPECT_EQ(rig.status_color, MUTED);
  ASSERT_EQ(rig.kills.size(), 1u);
  EXPECT_EQ(rig.kills[0].first, Json(10));
  rig.timer.advance(3.0);  // the periodic read comes in between
  rig.reads.back().done({proc(10, "notepad.exe", 9, 10), proc(11, "", 1, 900)});
  EXPECT_EQ(rig.status, "Ending notepad.exe (PID 10)…");  // it stays
  const std::size_t reads = rig.reads.size();
  rig.kills[0].second({{"success", true}, {"pid", 10}, {"name", "Notepad"}});
  EXPECT_EQ(pids(rig.rows), (std::vector<int>{11}));
  EXPECT_EQ(rig.status, "Ended Notepad (PID 10).");
  EXPECT_EQ(rig.status_color, GREEN);
  rig.timer.advance(1.19);
  EXPECT_EQ(rig.reads.size(), reads);
  rig.timer.advance(0.01);
  ASSERT_EQ(rig.reads.size(), reads + 1);
  EXPECT_TRUE(rig.reads.back().fresh);
}

TEST(ProcessesModel, ARefusedEndShowsTheExecutorsTextInRed) {
  Rig rig;
  rig.start(Json::array({proc(10, "", 9, 10)}));
  rig.model.end_task(rig.rows[0]);
  EXPECT_EQ(rig.questions.at(0).heading, "End this process?");
  rig.questions[0].yes();
  rig.kills.at(0).second({{"success", false}, {"error", "Refusing to end protected process pelbo."}});
  EXPECT_EQ(rig.status, "Refusing to end protected process pelbo.");
  EXPECT_EQ(rig.status_color, RED);
  EXPECT_EQ(rig.rows.size(), 1u);
  rig.timer.advance(6.9);
  EXPECT_EQ(rig.status, "Refusing to end protected process pelbo.");
  rig.timer.advance(0.1);
  EXPECT_EQ(rig.status, "");
  // A result without an error, or one that is not a record.
  rig.model.end_task(rig.rows[0]);
  rig.questions.at(1).yes();
  rig.kills.at(1).second(Json::object());
  EXPECT_EQ(rig.status, "Couldn't end this process.");
  // A cancelled question changes nothing.
  rig.model.end_task(rig.rows[0]);
  EXPECT_EQ(rig.kills.size(), 2u);
}
