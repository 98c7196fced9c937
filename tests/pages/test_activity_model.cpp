#include <gtest/gtest.h>

#include "app_window/pages/activity_model.h"
#include "tk/palette.h"

using namespace pelbo;

TEST(ActivityModel, SourcePills) {
  EXPECT_EQ(source_pill("scheduler"), (SourcePill{"SCHEDULE", MUTED}));
  EXPECT_EQ(source_pill("cron"), (SourcePill{"CRON", MUTED}));
  EXPECT_EQ(source_pill(Json()), (SourcePill{"API", AMBER}));
  EXPECT_EQ(source_pill(""), (SourcePill{"API", AMBER}));
  EXPECT_EQ(source_pill("Mobile"), (SourcePill{"PHONE", SOFT_PURPLE}));
  EXPECT_EQ(source_pill("dashboard"), (SourcePill{"WEB", SKY}));
  EXPECT_EQ(source_pill("pc"), (SourcePill{"PC", CYAN}));
  EXPECT_EQ(source_pill("voice"), (SourcePill{"VOICE", GREEN}));
}

TEST(ActivityModel, RowContent) {
  const double now = 1'700'000'100;
  const Json running = {{"id", "a"}, {"status", "running"}, {"source", "pc"}, {"query", "Volume 40"},
                        {"ts", now - 2}};
  ActivityRowContent r = activity_row(running, now);
  EXPECT_EQ(r.glyph, "running");
  EXPECT_EQ(r.glyph_color, AMBER);
  EXPECT_EQ(r.reply, "Working on it\u2026");
  EXPECT_EQ(r.reply_color, MUTED);
  EXPECT_EQ(r.time, "just now");
  EXPECT_EQ(r.meta, "");

  const Json done = {{"id", "a"},
                     {"status", "done"},
                     {"query", "Volume 40"},
                     {"reply", "Volume   set\nto 40%."},
                     {"fast_path", true},
                     {"tools", Json::array({"volume", "", "media", "apps", "files", "screen"})},
                     {"latency_ms", 84},
                     {"ts", now - 75}};
  r = activity_row(done, now);
  EXPECT_EQ(r.glyph, "check");
  EXPECT_EQ(r.glyph_color, GREEN);
  EXPECT_EQ(r.reply, "Volume set to 40%.");
  EXPECT_EQ(r.meta, "\u26a1 fast path  \u00b7  tools: volume, media, apps, files  \u00b7  84 ms");
  EXPECT_EQ(r.time, "1m ago");
  EXPECT_EQ(r.pill.label, "API");

  // Done but failed: the red mark, the reply in MUTED; "error": SOFT_RED.
  r = activity_row({{"id", "b"}, {"status", "done"}, {"success", false}, {"latency_ms", 12.5}}, now);
  EXPECT_EQ(r.glyph, "error");
  EXPECT_EQ(r.reply_color, MUTED);
  EXPECT_EQ(r.reply, "\u2014");
  EXPECT_EQ(r.query, "\u2014");
  EXPECT_EQ(r.time, "\u2014");
  EXPECT_EQ(r.meta, "12.5 ms");
  r = activity_row({{"id", "c"}, {"status", "error"}, {"reply", "No such app."}, {"latency_ms", nullptr}}, now);
  EXPECT_EQ(r.glyph, "error");
  EXPECT_EQ(r.reply_color, SOFT_RED);
  EXPECT_EQ(r.meta, "");

  EXPECT_EQ(activity_id({{"id", 7}}), "7");
  EXPECT_EQ(activity_id({{"status", "done"}}), "");
}

TEST(ActivityModel, Statistics) {
  auto entry = [](const char* status, Json extra = Json::object()) {
    Json e = {{"status", status}};
    e.update(extra);
    return e;
  };
  Json eight = Json::array();
  for (int i = 0; i < 7; ++i) eight.push_back(entry("done", {{"fast_path", i == 0}}));
  eight.push_back(entry("done", {{"success", false}}));
  eight.push_back(entry("running"));
  EXPECT_EQ(activity_stats(eight), "8 commands \u00b7 88% ok \u00b7 \u26a1 12% fast");

  // An "error" entry fails even without `success`.
  Json marked = eight;
  marked[7] = entry("error");
  EXPECT_EQ(activity_stats(marked), "8 commands \u00b7 88% ok \u00b7 \u26a1 12% fast");

  Json timed = Json::array({entry("done", {{"latency_ms", 400}}), entry("done", {{"latency_ms", 100}}),
                            entry("error", {{"latency_ms", 300}}), entry("done", {{"latency_ms", 200}}),
                            entry("running", {{"latency_ms", 5}}), entry("done", {{"latency_ms", "9"}})});
  EXPECT_EQ(activity_stats(timed), "5 commands \u00b7 80% ok \u00b7 \u26a1 0% fast \u00b7 p50 300 ms");
  EXPECT_EQ(activity_stats(Json::array({entry("done", {{"latency_ms", 120}})})),
            "1 commands \u00b7 100% ok \u00b7 \u26a1 0% fast \u00b7 p50 120 ms");
  EXPECT_EQ(activity_stats(Json::array({entry("done", {{"latency_ms", 120.0}})})),
            "1 commands \u00b7 100% ok \u00b7 \u26a1 0% fast \u00b7 p50 120.0 ms");
  EXPECT_EQ(activity_stats(Json::array({entry("done")})), "1 commands \u00b7 100% ok \u00b7 \u26a1 0% fast");
  EXPECT_EQ(activity_stats(Json::array({entry("running"), entry("running")})), "");
  EXPECT_EQ(activity_stats(Json::array()), "");
}

TEST(ActivityModel, RowGeometry) {
  const FeedMetrics m;  // at scale 1
  RowPlacement p = row_placement(m, 800, 100, 40);
  EXPECT_EQ(p.header_y, 122);
  EXPECT_EQ(p.query_x, 48 + 40 + 8);
  EXPECT_EQ(p.query_room, 800 - 16 - 78 - 96);
  EXPECT_EQ(p.time_x, 784);
  EXPECT_EQ(p.reply_y, 136);
  EXPECT_EQ(p.reply_wrap, 800 - 48 - 20);
  p = row_placement(m, 150, 0, 40);
  EXPECT_EQ(p.query_room, 40);
  EXPECT_EQ(p.reply_wrap, 120);

  EXPECT_EQ(meta_top(m, 100, 150.0), 153);
  EXPECT_EQ(meta_top(m, 100, std::nullopt), 155);
  RowBottom b = row_bottom(m, 800, 100, 150.0, 168.0);
  EXPECT_EQ(b.bottom, 180);
  b = row_bottom(m, 800, 100, std::nullopt, std::nullopt);
  EXPECT_EQ(b.bottom, 164);
  EXPECT_EQ(b.rule_x1, 786);

  EXPECT_EQ(pill_width(25, 1.0), 39);
  EXPECT_EQ(pill_width(38, 1.5), 39);
  Stack s = stack_rows(m, {64, 80});
  EXPECT_EQ(s.tops, (std::vector<double>{6, 70}));
  EXPECT_EQ(s.total, 156);
  EXPECT_EQ(stack_rows(m, {}).total, 0);
}
