#include <gtest/gtest.h>

#include <sstream>

#include "app_window/pages/log_page.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::PageScene;
using pelbo::testing::SceneOptions;
using pelbo::testing::with_interp;

namespace {

// The tags on the text of the line that holds `needle` (past its time).
std::string tags_at(tk::Interp& tk, const std::string& text, const std::string& needle) {
  const std::string at = tk.call({text, "search", "--", needle, "1.0"});
  if (at.empty()) return "(not found)";
  return tk.call({text, "tag", "names", at});
}

std::vector<std::string> view_lines(tk::Interp& tk, const std::string& text) {
  std::istringstream in(tk.call({text, "get", "1.0", "end-1c"}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(LogPage, ShowsTheEngineLinesColouredAndKeepsWholeEntries) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PelboDesktopApp* app = nullptr;
    // Lines logged before the page is built show when it is.
    SceneOptions options;
    options.show = "";
    PageScene scene(tk, options);
    app = &scene.app;
    app->local_log("[PC] Task failed with error 5");
    app->local_log("[PC] Task ok");
    app->local_log("[Voice] Listening");
    app->local_log("[+] error count 0");
    app->local_log("[Reminder] Stand up\nand stretch");
    app->show_page("log");
    auto* page = dynamic_cast<LogPage*>(app->page("log"));
    ASSERT_NE(page, nullptr);
    const std::string text = page->box->text;

    // The engine's own lines from connecting to the test hub, by their prefixes.
    EXPECT_EQ(tags_at(tk, text, "[+] Connected to Server"), "ok");
    EXPECT_EQ(tags_at(tk, text, "[*] Connecting to Pelbo"), "info");
    EXPECT_EQ(tags_at(tk, text, "[PC] Task failed"), "err");
    EXPECT_EQ(tags_at(tk, text, "[PC] Task ok"), "pc");
    EXPECT_EQ(tags_at(tk, text, "[Voice]"), "plain");
    EXPECT_EQ(tags_at(tk, text, "[+] error count"), "ok");
    EXPECT_EQ(tags_at(tk, text, "and stretch"), "rem");
    EXPECT_EQ(tk.call({text, "tag", "cget", "ok", "-foreground"}), GREEN);
    EXPECT_EQ(tk.call({text, "tag", "cget", "ts", "-foreground"}), DIM);
    EXPECT_EQ(tk.call({text, "cget", "-state"}), "disabled");
    EXPECT_EQ(page->entries.count(), app->log_lines.size());
    EXPECT_FALSE(scene.screenshot("log", 1180, 760).empty());

    // The view's lines and the copied text hold the same entries and times.
    page->copy();
    ASSERT_FALSE(scene.fx.toasts.empty());
    EXPECT_EQ(scene.fx.toasts.back().title, "Copied");
    EXPECT_EQ(tk.call({"clipboard", "get"}) + "\n", tk.call({text, "get", "1.0", "end-1c"}));

    // With Auto-scroll off a new entry leaves the view where it is.
    for (int i = 0; i < 60; ++i) app->local_log("[*] filler " + std::to_string(i));
    tk.call({"update"});
    page->autoscroll->set(false);
    tk.call({text, "yview", "moveto", 0});
    const std::string top = tk.call({text, "index", "@0,0"});
    app->local_log("[*] one more");
    tk.call({"update"});
    EXPECT_EQ(tk.call({text, "index", "@0,0"}), top);
    page->autoscroll->set(true);
    app->local_log("[*] and another");
    tk.call({"update"});
    EXPECT_NE(tk.call({text, "index", "@0,0"}), top);

    // 501 entries of two lines: the oldest leaves whole, 2 to 501 stay.
    for (int i = 1; i <= 501; ++i) app->local_log("entry " + std::to_string(i) + "\nsecond line of " + std::to_string(i));
    ASSERT_EQ(app->log_lines.size(), PelboDesktopApp::MAX_LOG_LINES);
    EXPECT_EQ(page->entries.count(), PelboDesktopApp::MAX_LOG_LINES);
    const auto lines = view_lines(tk, text);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_NE(lines.front().find("  entry 2"), std::string::npos) << lines.front();
    EXPECT_EQ(lines[1], "second line of 2");
    EXPECT_NE(lines[998].find("  entry 501"), std::string::npos);
    EXPECT_EQ(lines.back(), "second line of 501");

    // Clear empties the view and the window's list: Copy then copies nothing.
    const std::size_t toasts = scene.fx.toasts.size();
    page->clear();
    EXPECT_EQ(tk.call({text, "get", "1.0", "end-1c"}), "");
    EXPECT_TRUE(app->log_lines.empty());
    page->copy();
    EXPECT_EQ(scene.fx.toasts.size(), toasts);
    app->local_log("[UI] after clear");
    EXPECT_EQ(tags_at(tk, text, "[UI] after clear"), "ui");
    EXPECT_EQ(page->entries.count(), 1u);
  });
}
