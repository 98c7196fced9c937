#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/pages/processes_page.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"
#include "tk/palette.h"

using namespace pelbo;
using pelbo::testing::ChildOptions;
using pelbo::testing::ChildProcess;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;
using pelbo::testing::PageScene;
using pelbo::testing::SceneOptions;
using pelbo::testing::with_interp;

namespace {

std::string cget(tk::Interp& tk, const std::string& widget, const char* option) {
  return tk.call({widget, "cget", option});
}

bool has_pid(const Json& rows, long long pid) {
  for (const Json& r : rows)
    if (r.value("pid", -1LL) == pid) return true;
  return false;
}

// The Processes page on the real window and collector, its timers moved to
// a fake clock so that the test says when 1.2, 3 or 7 seconds have passed.
struct ProcessesRig {
  explicit ProcessesRig(tk::Interp& tk) : tk(tk), scene(tk, SceneOptions{}) {
    page = &dynamic_cast<ProcessesPage&>(*scene.app.page("processes"));
    page->ensure_built();
    page->model = std::make_unique<ProcessesModel>(PageEnv{clock, timer}, page->model->view);
    scene.app.show_page("processes");
  }
  tk::Interp& tk;
  FakeClock clock;
  FakeUiTimer timer{clock};
  PageScene scene;
  ProcessesPage* page = nullptr;

  // Waits for the read in flight to land.
  bool read_landed() { return scene.settle([&] { return !page->model->in_flight; }, 20); }
  void type_filter(const std::string& text) {
    page->filter->set(text);
    page->model->filter_key();
    timer.advance(0.12);
  }
  // A real press of the first row's pill, after moving onto it.
  void press_first_pill() {
    tk.call({"update"});
    const ProcessTable& t = *page->table;
    const int x = t.columns()->pill_center, y = t.metrics().row_h / 2;
    tk.call({"event", "generate", t.canvas, "<Motion>", "-x", x, "-y", y});
    tk.call({"event", "generate", t.canvas, "<Button-1>", "-x", x, "-y", y});
  }
};

}  // namespace

TEST(ProcessesPage, EndsAChildThroughItsPillAndReadsAgainLater) {
  PELBO_REQUIRE_DISPLAY();
  ChildProcess child(ChildOptions{{"/bin/sleep", "120"}, {}});
  ASSERT_GT(child.pid(), 0);
  with_interp([&](tk::Interp& tk) {
    ProcessesRig rig(tk);
    ProcessesPage& page = *rig.page;
    ASSERT_TRUE(rig.read_landed());
    // This machine's processes, this test's child among them.
    EXPECT_GT(page.model->data.size(), 3u);
    ASSERT_TRUE(has_pid(page.model->data, child.pid()));
    EXPECT_EQ(page.table->rows().size(), std::min<std::size_t>(page.model->data.size(), PROCESS_ROWS));
    EXPECT_EQ(cget(tk, page.subtitle, "-text").rfind(std::to_string(page.model->data.size()) + " processes · top ", 0),
              0u);

    const std::string pid = std::to_string(child.pid());
    rig.type_filter(pid);
    ASSERT_FALSE(page.table->rows().empty());
    ASSERT_EQ(page.table->rows()[0].value("pid", -1LL), child.pid());
    EXPECT_NE(cget(tk, page.subtitle, "-text").find("matching filter"), std::string::npos);

    rig.press_first_pill();
    EXPECT_EQ(page.table->hover(), (ProcessHit{0, true}));
    EXPECT_EQ(cget(tk, page.table->canvas, "-cursor"), "hand2");
    ConfirmDialog& confirm = rig.scene.app.confirm();
    ASSERT_TRUE(confirm.is_open());
    EXPECT_EQ(cget(tk, confirm.heading, "-text"), "End sleep?");
    EXPECT_EQ(cget(tk, confirm.message, "-text"),
              "PID " + pid + " will be closed right away. Unsaved work in this app will be lost.");
    EXPECT_TRUE(confirm.danger);
    const std::size_t armed = rig.timer.armed().size();
    confirm._confirm();
    EXPECT_EQ(cget(tk, page.status, "-text"), "Ending sleep (PID " + pid + ")…");

    // Gone from the list at once, with the line in green.
    ASSERT_TRUE(rig.scene.settle([&] { return !has_pid(page.model->data, child.pid()); }, 20));
    EXPECT_FALSE(has_pid(page.table->rows(), child.pid()));
    EXPECT_EQ(cget(tk, page.status, "-text"), "Ended sleep (PID " + pid + ").");
    EXPECT_EQ(cget(tk, page.status, "-foreground"), GREEN);
    EXPECT_TRUE(child.wait(5).has_value() || ::kill(child.pid(), 0) != 0);
    // The list is read again 1.2 s later, fresh.
    EXPECT_GT(rig.timer.armed().size(), armed);
    EXPECT_FALSE(page.model->in_flight);
    rig.timer.advance(1.19);
    EXPECT_FALSE(page.model->in_flight);
    rig.timer.advance(0.01);
    EXPECT_TRUE(page.model->in_flight);
    ASSERT_TRUE(rig.read_landed());
    EXPECT_FALSE(has_pid(page.model->data, child.pid()));
  });
}

TEST(ProcessesPage, RefusesToEndItsOwnProgramInRedForSevenSeconds) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([&](tk::Interp& tk) {
    ProcessesRig rig(tk);
    ProcessesPage& page = *rig.page;
    ASSERT_TRUE(rig.read_landed());
    const std::string pid = std::to_string(::getpid());
    rig.type_filter(pid);
    ASSERT_TRUE(has_pid(page.table->rows(), ::getpid()));
    ASSERT_EQ(page.table->rows()[0].value("pid", -1LL), ::getpid());
    rig.press_first_pill();
    ConfirmDialog& confirm = rig.scene.app.confirm();
    ASSERT_TRUE(confirm.is_open());
    confirm._confirm();
    ASSERT_TRUE(rig.scene.settle([&] {
      return cget(tk, page.status, "-text").rfind("Refusing to end protected process ", 0) == 0;
    }));
    EXPECT_EQ(cget(tk, page.status, "-foreground"), RED);
    EXPECT_TRUE(has_pid(page.model->data, ::getpid()));
    rig.timer.advance(6.9);
    EXPECT_NE(cget(tk, page.status, "-text"), "");
    rig.timer.advance(0.1);
    EXPECT_EQ(cget(tk, page.status, "-text"), "");

    // A filter that matches nothing.
    rig.type_filter("NoSuchProgram");
    EXPECT_TRUE(page.table->rows().empty());
    EXPECT_EQ(cget(tk, page.table->canvas, "-cursor"), "");
    EXPECT_EQ(tk.call({page.table->canvas, "itemcget", page.table->empty_item(), "-text"}),
              "No processes match “nosuchprogram”.");
    EXPECT_EQ(tk.call({page.table->canvas, "itemcget", page.table->empty_item(), "-state"}), "normal");
  });
}

TEST(ProcessesPage, ScreenshotsWithPillsAndHoverAtTwoWidths) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([&](tk::Interp& tk) {
    ProcessesRig rig(tk);
    ProcessesPage& page = *rig.page;
    ASSERT_TRUE(rig.read_landed());
    for (const auto& [name, width, height] : {std::tuple{"processes_wide", 1180, 760},
                                              std::tuple{"processes_narrow", 760, 560}}) {
      rig.scene.screenshot(name, width, height);  // takes the size
      ASSERT_TRUE(page.table->columns().has_value());
      const ProcessTable& t = *page.table;
      const int row_h = t.metrics().row_h;
      // The pointer on the second row's pill.
      tk.call({"event", "generate", t.canvas, "<Motion>", "-x", t.columns()->pill_center, "-y", row_h + row_h / 2});
      EXPECT_EQ(t.hover(), (ProcessHit{1, true}));
      EXPECT_EQ(t.scrollbar_shown(), t.rows().size() * row_h > std::stoul(tk.call({"winfo", "height", t.canvas})) + 1);
      ASSERT_FALSE(rig.scene.screenshot(name, width, height).empty());
    }
  });
}
