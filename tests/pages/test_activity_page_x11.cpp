#include <gtest/gtest.h>

#include <set>

#include "app_window/pages/activity_page.h"
#include "app_window/toolkit.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::load_scene;
using pelbo::testing::PageScene;
using pelbo::testing::with_interp;

namespace {

std::string cget(tk::Interp& tk, const ActivityFeed& feed, const std::string& id, const char* item, const char* option) {
  return tk.call({feed.canvas, "itemcget", feed.row(id)->items.at(item), option});
}

}  // namespace

TEST(ActivityPage, MirrorsTheEngineListLiveAndOnlyWhenShown) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);  // on the Overview page
    auto* page = dynamic_cast<ActivityPage*>(scene.app.page("activity"));
    ASSERT_NE(page, nullptr);
    page->ensure_built();
    ActivityFeed& feed = *page->feed;
    EXPECT_TRUE(page->dirty);

    // Six activity messages while the page is hidden leave the feed alone.
    ASSERT_TRUE(scene.play(load_scene("activity_feed")));
    EXPECT_TRUE(feed.order().empty());
    EXPECT_EQ(tk.call({feed.canvas, "itemcget", "all", "-text"}), ACTIVITY_EMPTY_TEXT);

    // Showing applies the engine's list once, newest on top.
    scene.app.show_page("activity");
    EXPECT_FALSE(page->dirty);
    EXPECT_EQ(feed.order(), (std::vector<std::string>{"a6", "a5", "a4", "a3", "a2", "a1"}));
    EXPECT_EQ(page->stats_text, "5 commands \u00b7 60% ok \u00b7 \u26a1 20% fast \u00b7 p50 1830 ms");
    EXPECT_EQ(tk.call({page->stats_label, "cget", "-text"}), page->stats_text);
    EXPECT_EQ(cget(tk, feed, "a6", "glyph", "-fill"), AMBER);
    EXPECT_EQ(cget(tk, feed, "a6", "reply", "-text"), "Working on it\u2026");
    EXPECT_EQ(cget(tk, feed, "a6", "label", "-text"), "API");
    EXPECT_EQ(cget(tk, feed, "a5", "label", "-text"), "SCHEDULE");
    EXPECT_EQ(cget(tk, feed, "a5", "label", "-fill"), MUTED);
    EXPECT_EQ(cget(tk, feed, "a4", "glyph", "-fill"), RED);
    EXPECT_EQ(cget(tk, feed, "a4", "reply", "-fill"), MUTED);
    EXPECT_EQ(cget(tk, feed, "a3", "reply", "-fill"), SOFT_RED);
    EXPECT_EQ(cget(tk, feed, "a1", "glyph", "-fill"), GREEN);
    EXPECT_EQ(cget(tk, feed, "a1", "glyph", "-text"), scene.app.glyph("check"));
    EXPECT_FALSE(scene.app.glyph("check").empty());
    EXPECT_EQ(cget(tk, feed, "a1", "meta", "-text"), "\u26a1 fast path  \u00b7  tools: volume  \u00b7  84 ms");
    EXPECT_EQ(cget(tk, feed, "a6", "time", "-text"), "just now");
    EXPECT_EQ(cget(tk, feed, "a1", "time", "-text"), "5m ago");
    // Rows lie top to bottom without gaps.
    double y = feed.row("a6")->top;
    for (const auto& id : feed.order()) {
      EXPECT_EQ(feed.row(id)->top, y) << id;
      y += feed.row(id)->height;
    }
    EXPECT_FALSE(scene.screenshot("activity_feed", 1180, 760).empty());

    // The tick moves the times on while the page is shown.
    scene.fx.clock.advance(60);
    page->tick();
    EXPECT_EQ(cget(tk, feed, "a6", "time", "-text"), "1m ago");

    // A known id refills in place; the same entry again writes nothing.
    const double a1_top = feed.row("a1")->top;
    Json entry = {{"id", "a6"}, {"status", "done"}, {"query", "Summarise my unread email"}, {"reply", "Three new mails."},
                  {"ts", 1699999998}};  // as tall as before: no restack
    ASSERT_TRUE(scene.play({{"frames", Json::array({{{"type", "activity"}, {"entry", entry}}})}}));
    EXPECT_EQ(feed.order().front(), "a6");
    EXPECT_EQ(cget(tk, feed, "a6", "glyph", "-fill"), GREEN);
    EXPECT_EQ(feed.row("a1")->top, a1_top);
    const long long writes = feed.writes();
    feed.upsert(entry);
    EXPECT_EQ(feed.writes(), writes);

    // A snapshot that no longer lists an id removes its row, even while hidden.
    scene.app.show_page("overview");
    Json list = Json::array();
    for (const char* id : {"a6", "a5", "a3"}) list.push_back({{"id", id}, {"status", "done"}, {"ts", 1699999998}});
    ASSERT_TRUE(scene.play({{"frames", Json::array({{{"type", "snapshot"}, {"devices", Json::array()},
                                                     {"activity", list}}})}}));
    EXPECT_EQ(feed.order(), (std::vector<std::string>{"a6", "a5", "a3"}));
    EXPECT_EQ(page->stats_text, "3 commands \u00b7 100% ok \u00b7 \u26a1 0% fast");
    scene.app.show_page("activity");

    // The 101st id pushes the bottom row out; the wheel scrolls only with the scrollbar.
    EXPECT_FALSE(feed.scrollbar_shown());
    tk.call({"update"});
    const std::string top_before = tk.call({feed.canvas, "canvasy", 0});
    feed.scroll_pixels(-120);
    EXPECT_EQ(tk.call({feed.canvas, "canvasy", 0}), top_before);
    for (int i = 1; i <= 101; ++i) feed.upsert({{"id", "n" + std::to_string(i)}, {"status", "done"}, {"ts", 1699999998}});
    EXPECT_EQ(feed.order().size(), MAX_ACTIVITY_ROWS);
    EXPECT_EQ(feed.order().front(), "n101");
    EXPECT_EQ(feed.row("a6"), nullptr);
    EXPECT_NE(feed.row("n2"), nullptr);
    tk.call({"update"});
    EXPECT_TRUE(feed.scrollbar_shown());
    feed.scroll_pixels(120);
    EXPECT_NE(tk.call({feed.canvas, "canvasy", 0}), top_before);
    feed.upsert({{"status", "done"}});  // no id: ignored
    EXPECT_EQ(feed.order().size(), MAX_ACTIVITY_ROWS);
  });
}
