// The Server page's History, Processes and Files tabs in the real window,
// with the engine on the test hub and the fake server agent: the charts
// from the hub's points with a hole, a read-out under the pointer and the
// 404 text; the top processes from /proc; and a file browser on a real
// temporary tree (view, rename, delete into the trash, new folder, a
// download and an upload through the hub's file store). Screenshots land in
// the build folder's screenshots/.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/server/server_files_tab.h"
#include "app_window/server/server_history_tab.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_procs_tab.h"
#include "base/text.h"
#include "config.h"
#include "support/fake_server_agent.h"
#include "server/server_scene.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/scoped_key.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "tk/segmented.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;
using testing::PageScene;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::server_scene;

constexpr double T0 = 1789812000;


// An hour of samples a minute apart with a 10-minute hole after the 30th.
Json hour_with_hole() {
  Json points = Json::array();
  for (int i = 0; i < 60; ++i) {
    if (i >= 30 && i < 40) continue;
    points.push_back(Json{{"t", T0 + i * 60}, {"cpu", 42}, {"ram", 30 + i % 7}, {"swap", 5}, {"disk", 70},
                          {"rx_kbps", 200 + 10 * (i % 9)}, {"tx_kbps", 60 + 4 * (i % 5)}});
  }
  return points;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The photo's colour at (x, y) as "#rrggbb".
std::string pixel(tk::Interp& tk, const std::string& canvas, double x, double y) {
  const std::string photo = tk.call({canvas, "itemcget", "plot", "-image"});
  std::istringstream rgb(tk.call({photo, "get", static_cast<int>(x), static_cast<int>(y)}));
  int r = 0, g = 0, b = 0;
  rgb >> r >> g >> b;
  char out[8];
  std::snprintf(out, sizeof out, "#%02X%02X%02X", r, g, b);
  return out;
}

int row_of(const FilesTab& tab, const std::string& name) {
  for (size_t i = 0; i < tab.state.entries.size(); ++i) {
    if (text(member(tab.state.entries[i], "name")) == name) return static_cast<int>(i);
  }
  return -1;
}

TEST(ServerTabsWindow, HistoryProcessesAndFilesOnTheFakeServer) {
  PELBO_REQUIRE_DISPLAY();
  testing::ScopedKey key("abcdefghij0123456789KEY");
  testing::with_interp([](tk::Interp& tk) {
    PageScene scene(tk, {.pages = {}, .show = "", .adjust_services = {}});
    // The file relay finds the hub through the settings.
    struct HubUrl {
      std::string saved = config::SERVER_URL();
      explicit HubUrl(const std::string& url) {
        config::config().set_env("PELBO_SERVER_URL", url);
        config::config().reload();
      }
      ~HubUrl() {
        config::config().set_env("PELBO_SERVER_URL", saved);
        config::config().reload();
      }
    } hub_url(scene.fx.hub.ws_url());
    testing::FakeServerAgent agent(scene.fx.hub);
    const Json world = server_scene();
    ASSERT_TRUE(scene.play(world));

    // The hub: the monitor's status, the history, and the file store.
    std::mutex mutex;
    RestAnswer history{200, Json{{"points", hour_with_hole()}}.dump()};
    const std::string download(300000, 'd');
    std::vector<RecordedRequest> uploads;
    scene.fx.hub.set_rest_handler([&](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      if (r.target.starts_with("/api/v1/server/history")) return history;
      if (r.method == "GET" && r.target == "/api/v1/files/7") {
        return RestAnswer{200, download, "application/octet-stream", {}, false};
      }
      if (r.method == "POST" && r.target.starts_with("/api/v1/files?")) {
        // The hub hands the file to the server agent, which puts it into its inbox.
        uploads.push_back(r);
        write(agent.home() / "pelbo-inbox" / "up.txt", "uploaded");
        return RestAnswer{200, R"({"delivered": true, "reply": "Sent up.txt."})"};
      }
      return RestAnswer{200, world["status"].dump()};
    });
    auto& page = dynamic_cast<ServerPage&>(*scene.app.page("server"));
    testing::use_test_hub(page, scene.fx.hub.port());
    scene.app.show_page("server");
    ASSERT_TRUE(scene.settle([&] { return page.model.status.has_value() && page.model.reachable(); }));

    // --- History -----------------------------------------------------------------
    page.show_tab("History");
    auto& hist = dynamic_cast<HistoryTab&>(*page.tabs.at("History"));
    ASSERT_TRUE(scene.settle([&] { return !hist.state.busy && hist.state.ok_at.has_value(); }));
    hist.range_bar->click(0);  // "1 h": a forced read
    ASSERT_TRUE(scene.settle([&] { return !hist.state.busy && hist.state.shown_hours == 1; }));
    EXPECT_EQ(scene.fx.hub.requests().back().target, "/api/v1/server/history?hours=1&points=240");
    scene.screenshot("server_history", 1100, 900);
    HistoryChart& cpu = *hist.cards[0].chart;
    ASSERT_TRUE(cpu.geometry);
    const ChartGeometry g = *cpu.geometry;
    // The line breaks in the hole and runs on either side of it.
    EXPECT_EQ(pixel(tk, cpu.path, g.x(T0 + 34.5 * 60), g.y(42)), CARD);
    EXPECT_NE(pixel(tk, cpu.path, g.x(T0 + 10 * 60), g.y(42)), CARD);
    EXPECT_NE(pixel(tk, cpu.path, g.x(T0 + 50 * 60), g.y(42)), CARD);
    EXPECT_EQ(tk.call({hist.cards[0].now_labels[0], "cget", "-text"}), "42%");
    EXPECT_EQ(tk.call({hist.cards[4].now_labels[0], "cget", "-text"}), "↓ 250 kbit/s");
    EXPECT_EQ(tk.call({hist.cards[0].stats, "cget", "-text"}), "min 42%  ·  avg 42%  ·  max 42%");
    // The read-out under the pointer, and gone when it leaves.
    tk.call({"event", "generate", cpu.path, "<Motion>", "-x", static_cast<int>(g.x(T0 + 10 * 60)), "-y", 40});
    tk.call({"update"});
    EXPECT_NE(cpu.hover_text.find("  ·  CPU 42%"), std::string::npos) << cpu.hover_text;
    EXPECT_FALSE(split_ws(tk.call({cpu.path, "find", "withtag", "hover"})).empty());
    scene.screenshot("server_history_readout", 1100, 900);
    tk.call({"event", "generate", cpu.path, "<Motion>", "-x", static_cast<int>(g.x(T0 + 35 * 60)), "-y", 40});
    tk.call({"update"});
    EXPECT_EQ(cpu.hover_text, "");  // in the hole, farther than the join gap from any sample
    tk.call({"event", "generate", cpu.path, "<Leave>"});
    tk.call({"update"});
    EXPECT_TRUE(split_ws(tk.call({cpu.path, "find", "withtag", "hover"})).empty());
    // A hub without history: the reason in soft red; the points held stay.
    {
      std::lock_guard lock(mutex);
      history = RestAnswer{404, R"({"detail": "Not Found"})"};
    }
    hist.graph_refresh(true);
    ASSERT_TRUE(scene.settle([&] { return !hist.state.busy; }));
    EXPECT_EQ(tk.call({hist.status_label, "cget", "-text"}), HISTORY_404);
    EXPECT_EQ(tk.call({hist.status_label, "cget", "-foreground"}), SOFT_RED);
    EXPECT_FALSE(cpu.model.points.empty());
    hist.state.points = Json::array();
    hist._render_graphs();
    EXPECT_EQ(cpu.model.empty_text, HISTORY_404);
    scene.screenshot("server_history_404", 1100, 900);

    // --- Processes -----------------------------------------------------------------
    page.show_tab("Processes");
    auto& procs = dynamic_cast<ProcsTab&>(*page.tabs.at("Processes"));
    ASSERT_TRUE(scene.settle([&] { return !procs.state.busy && procs.state.ok_at.has_value(); }));
    ASSERT_FALSE(procs.state.rows.empty());
    EXPECT_LE(procs.state.rows.size(), 15u);
    // The rows are the fake's /proc read as the agent answered it.
    const std::string pid = tk.call({procs._proc_rows[0][0], "cget", "-text"});
    EXPECT_EQ(pid, text(member(procs.state.rows[0], "pid")));
    EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
    EXPECT_EQ(tk.call({procs._proc_rows[0][1], "cget", "-text"}), server_proc_cells(procs.state.rows[0]).text[1]);
    EXPECT_EQ(agent.last_payload("list_processes"), (Json{{"limit", 15}, {"sort", "memory"}}));
    procs.sort_bar->click(1);
    ASSERT_TRUE(scene.settle([&] { return !procs.state.busy; }));
    EXPECT_EQ(agent.last_payload("list_processes")["sort"], "cpu");
    scene.screenshot("server_processes", 1100, 900);

    // --- Files -------------------------------------------------------------------
    const fs::path home = agent.home();
    write(home / "notes.txt", "hello from the server\n");
    write(home / "data.bin", download);
    write(home / "a-rather-long-file-name-for-the-list-to-cut-somewhere-in-the-middle-of-it.log", "x");
    fs::create_directories(home / "docs");
    fs::create_directories(home / "pelbo-inbox");
    page.show_tab("Files");
    auto& files = dynamic_cast<FilesTab&>(*page.tabs.at("Files"));
    ASSERT_TRUE(scene.settle([&] { return files.state.listed.has_value() && !files.state.busy; }));
    EXPECT_TRUE(files.state.at_top());
    EXPECT_EQ(tk.call({files.status_label, "cget", "-text"}), "Server folders · /: 10.0 GB free of 20.0 GB");
    auto open = [&](const fs::path& folder) {
      files.files_open(folder.string());
      return scene.settle([&] { return !files.state.busy && files.state.listed == folder.string(); });
    };
    auto select = [&](const std::string& name) {
      const int row = row_of(files, name);
      tk.call({files.files_list, "selection", "clear", 0, "end"});
      tk.call({files.files_list, "selection", "set", row});
      files._files_buttons();
      return row >= 0;
    };
    // The Delete key on the top list ("Server folders") asks nothing and sends nothing.
    ConfirmDialog& ask = scene.app.confirm();
    auto press_delete = [&] {
      tk.call({"focus", "-force", files.files_list});
      tk.call({"event", "generate", files.files_list, "<KeyPress>", "-keysym", "Delete"});
      tk.call({"update"});
    };
    ASSERT_TRUE(select("home"));
    const int manages = agent.count("manage_file");
    press_delete();
    EXPECT_FALSE(ask.is_open());
    ASSERT_TRUE(scene.drain());
    EXPECT_EQ(agent.count("manage_file"), manages);
    ASSERT_TRUE(open(home));
    EXPECT_EQ(tk.call({files.status_label, "cget", "-text"}), "3 folders · 3 files");
    // One level down the key asks, as the button does.
    ASSERT_TRUE(select("notes.txt"));
    press_delete();
    ASSERT_TRUE(ask.is_open());
    EXPECT_EQ(tk.call({ask.heading, "cget", "-text"}), "Delete notes.txt?");
    ask.close();
    EXPECT_EQ(agent.count("manage_file"), manages);
    scene.screenshot("server_files", 1100, 800);
    EXPECT_EQ(tk.call({files.files_list, "itemcget", row_of(files, "docs"), "-foreground"}), SKY);

    // View.
    ASSERT_TRUE(select("notes.txt"));
    files.files_activate();
    ASSERT_TRUE(scene.settle([&] { return page.text_viewer().value == "hello from the server"; }));
    scene.screenshot("server_files_viewer", 1100, 800);
    page.text_viewer().close();

    // Rename refuses "..", then renames.
    ASSERT_TRUE(select("notes.txt"));
    files.files_rename();
    PromptDialog& prompt = page.prompt();
    ASSERT_TRUE(prompt.is_open());
    prompt.input->set("..");
    prompt._accept();
    EXPECT_EQ(tk.call({prompt.error, "cget", "-text"}), FILE_NAME_ERROR);
    EXPECT_TRUE(prompt.is_open());
    scene.screenshot("server_files_rename_refused", 1100, 800);
    prompt.input->set("renamed.txt");
    prompt._accept();
    ASSERT_TRUE(scene.settle([&] { return row_of(files, "renamed.txt") >= 0 && !files.state.busy; }));
    EXPECT_TRUE(fs::exists(home / "renamed.txt"));

    // Delete moves it into the server's trash.
    ASSERT_TRUE(select("renamed.txt"));
    files.files_delete();
    ASSERT_TRUE(ask.is_open());
    EXPECT_EQ(tk.call({ask.heading, "cget", "-text"}), "Delete renamed.txt?");
    ask._confirm();
    ASSERT_TRUE(scene.settle([&] { return row_of(files, "renamed.txt") < 0 && !files.state.busy; }));
    EXPECT_TRUE(fs::exists(home / ".pelbo-trash" / "renamed.txt"));

    // New folder.
    files.files_mkdir();
    ASSERT_TRUE(prompt.is_open());
    prompt.input->set("made");
    prompt._accept();
    ASSERT_TRUE(scene.settle([&] { return row_of(files, "made") >= 0 && !files.state.busy; }));
    EXPECT_TRUE(fs::is_directory(home / "made"));

    // Download: the server hands the file to the hub, this PC fetches it.
    agent.set_answer("file_to_hub", Json{{"file", {{"url", "/api/v1/files/7"}, {"name", "data.bin"}}}});
    ASSERT_TRUE(select("data.bin"));
    files.files_download();
    const fs::path saved = scene.fx.home.path() / "Downloads" / "Pelbo" / "data.bin";
    ASSERT_TRUE(scene.settle([&] {
      return tk.call({files.status_label, "cget", "-text"}).starts_with("Saved");
    }));
    EXPECT_EQ(slurp(saved), download);

    // Upload: the open-file dialog is the one stand-in.
    const fs::path local = scene.fx.home.path() / "up.txt";
    write(local, "uploaded");
    files.choose_file = [&](const std::string& title) {
      EXPECT_EQ(title, "Upload a file to the server");
      return local.string();
    };
    ASSERT_TRUE(open(home / "pelbo-inbox"));
    files.files_upload();
    ASSERT_TRUE(scene.settle([&] { return row_of(files, "up.txt") >= 0; }));
    {
      std::lock_guard lock(mutex);
      ASSERT_EQ(uploads.size(), 1u);
      EXPECT_NE(uploads[0].target.find("target=srv_test"), std::string::npos) << uploads[0].target;
      EXPECT_NE(uploads[0].body.find("uploaded"), std::string::npos);
    }
    ASSERT_TRUE(open(home));
    scene.screenshot("server_files_after", 1100, 800);
  });
}

}  // namespace
}  // namespace pelbo
