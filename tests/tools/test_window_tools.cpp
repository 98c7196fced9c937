#include "tools/window_tools.h"

#include <gtest/gtest.h>

#include "support/fake_apps_platform.h"
#include "support/fake_clock.h"
#include "tools/powershell.h"
#include "support/fake_process_runner.h"

using namespace pelbo;
using namespace pelbo::tools;
namespace fake = pelbo::testing;
using fake::FakeProcessRunner;

namespace {

class WindowTools : public ::testing::Test {
 protected:
  WindowTools() {
    fakes.processes->rows = {{10, "msedge.exe", ""}, {20, "EXCEL.EXE", ""}, {30, "notepad.exe", ""},
                             {40, "chrome.exe", ""}, {50, "random.exe", ""}};
    fakes.windows->windows = {
        {1, "  Hidden tool ", 10, false, false},     {2, "Program Manager", 0, true, false},
        {3, "   ", 30, true, false},                 {4, "News - Microsoft Edge", 10, true, false},
        {5, "Budget 2024.xlsx - Excel", 20, true, true}, {6, " Untitled - Notepad ", 30, true, false},
    };
    fakes.windows->front = 6;
    runner->default_result = FakeProcessRunner::ok_result("", 1);
  }
  fake::FakeAppsPlatform fakes;
  fake::ScopedFakeRunner runner;
  fake::FakeClock clock;
};

TEST_F(WindowTools, ListsVisibleTitledWindowsWithTheirPrograms) {
  Json list = list_open_windows();
  EXPECT_EQ(list["count"], 3);
  EXPECT_EQ(list["windows"][0], (Json{{"hwnd", 4}, {"title", "News - Microsoft Edge"}, {"process", "msedge.exe"},
                                      {"pid", 10}, {"is_minimized", false}, {"is_active", false}}));
  EXPECT_EQ(list["windows"][1]["is_minimized"], true);
  EXPECT_EQ(list["windows"][2]["title"], "Untitled - Notepad");
  EXPECT_EQ(list["windows"][2]["is_active"], true);
}

TEST_F(WindowTools, WithoutWindowsKnownAppsAreListedFromProcesses) {
  fakes.windows->is_available = false;
  fakes.processes->rows.push_back({60, "Code.exe", ""});
  Json list = list_open_windows();
  ASSERT_EQ(list["count"], 4);
  EXPECT_EQ(list["windows"][0], (Json{{"hwnd", 0}, {"title", "msedge.exe"}, {"process", "msedge.exe"},
                                      {"pid", 10}, {"is_minimized", false}, {"is_active", false}}));
  EXPECT_EQ(list["windows"][3]["process"], "Code.exe");

  // Focusing then goes on to the shell's activation.
  fakes.windows->is_available = true;
  fakes.windows->windows.clear();
  fakes.windows->activatable = {"chrome.exe"};
  Json r = focus_window("Chrome", clock);
  EXPECT_EQ(r["message"], "Activated window for 'Chrome' via WScript.Shell.");
  EXPECT_EQ(fakes.windows->calls, (std::vector<std::string>{"activate chrome", "activate chrome.exe"}));
}

TEST_F(WindowTools, FocusFindsByProcessAliasOrTitleWord) {
  struct Case {
    const char* target;
    platform::WindowHandle handle;
    const char* title;
  } cases[] = {
      {"browser", 4, "News - Microsoft Edge"},        // no Chrome window: Edge
      {"notepad", 6, "Untitled - Notepad"},
      {"quarterly budget report", 5, "Budget 2024.xlsx - Excel"},  // one title word is enough
  };
  for (const auto& c : cases) {
    fakes.windows->front = 0;
    Json r = focus_window(c.target, clock);
    EXPECT_EQ(r["success"], true) << c.target << r.dump();
    EXPECT_EQ(r["title"], c.title);
    EXPECT_EQ(r["message"], std::string("Brought '") + c.title + "' to the foreground.");
    EXPECT_EQ(fakes.windows->front, c.handle);
  }
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{0.15, 0.15, 0.15}));

  // A listed window whose program is unknown still answers with `process`.
  fakes.windows->windows.push_back({7, "Orphan window", 0, true, false});
  EXPECT_EQ(focus_window("orphan", clock),
            (Json{{"success", true}, {"target", "orphan"}, {"title", "Orphan window"}, {"process", ""},
                  {"message", "Brought 'Orphan window' to the foreground."}}));
}

TEST_F(WindowTools, AWindowKeptBehindIsNotReportedAsFocused) {
  fakes.windows->refuse_front = {4};
  Json r = focus_window("edge", clock);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["error"], "'News - Microsoft Edge' is open, but the system kept another window in front.");
  EXPECT_EQ(r["open_windows_sample"], (Json{"News - Microsoft Edge", "Budget 2024.xlsx - Excel", "Untitled - Notepad"}));
  EXPECT_EQ(fakes.windows->front, 6u);
  // Every later way was tried first: the shell's activation and PowerShell.
  EXPECT_EQ(fakes.windows->calls.size(), 6u);
  ASSERT_EQ(runner->runs().size(), 1u);
}

TEST_F(WindowTools, PowerShellActivationGetsTheNameAsAValue) {
  runner->default_result = FakeProcessRunner::ok_result();
  Json r = focus_window("Some 'Tool'; exit", clock);
  EXPECT_EQ(r["message"], "Activated 'Some 'Tool'; exit' via PowerShell.");
  const ProcessOptions run = runner->runs().at(0);
  EXPECT_EQ(run.argv[1], "-NoProfile");
  EXPECT_EQ(run.env.at("PELBO_WINDOW_NAME"), "some 'tool'; exit");
  EXPECT_EQ(run.argv.back().find("tool"), std::string::npos);
  EXPECT_EQ(run.timeout_sec, 4.0);
}

TEST_F(WindowTools, FocusFailures) {
  EXPECT_EQ(focus_window("  ", clock)["error"], "Target window name or title cannot be empty");
  Json r = focus_window("spotify", clock);
  EXPECT_EQ(r["error"], "Could not bring 'spotify' to the foreground. Is the application running?");
  EXPECT_EQ(r["open_windows_sample"].size(), 3u);
}

TEST_F(WindowTools, MinimizeTheNamedOrTheFrontWindow) {
  Json named = minimize_window(std::string("edge"));
  EXPECT_EQ(named["success"], true);
  EXPECT_EQ(named["message"], "Minimized 'News - Microsoft Edge'.");
  Json front = minimize_window();
  EXPECT_EQ(front["message"], "Minimized active window 'Untitled - Notepad'.");
  EXPECT_EQ(fakes.windows->calls, (std::vector<std::string>{"minimize 4", "minimize 6"}));
  EXPECT_EQ(minimize_window(std::string("spotify"))["error"], "Could not find open window for 'spotify'.");
  fakes.windows->front = 0;
  EXPECT_EQ(minimize_current_window()["error"], "No active window found to minimize");
}

TEST_F(WindowTools, FrontWindowActions) {
  EXPECT_EQ(maximize_current_window()["message"], "Maximized active window.");
  EXPECT_EQ(close_current_window()["message"], "Closed active window.");
  EXPECT_EQ(fakes.windows->calls, (std::vector<std::string>{"maximize 6", "close 6"}));
  fakes.windows->front = 0;
  EXPECT_EQ(maximize_current_window()["error"], "Could not maximize window.");
  EXPECT_EQ(close_current_window()["error"], "No active window to close.");
  fakes.windows->is_available = false;
  EXPECT_EQ(close_current_window()["error"], "Window control isn't available on this system.");
}

TEST_F(WindowTools, MinimizeAllRunsTheShellScript) {
  EXPECT_EQ(minimize_all_windows()["message"], "All windows minimized.");  // the exit code is not looked at
  const ProcessOptions run = runner->runs().at(0);
  EXPECT_EQ(run.argv, (std::vector<std::string>{tools::powershell_program(), "-NoProfile", "-Command",
                                                "(New-Object -ComObject Shell.Application).MinimizeAll()"}));
  EXPECT_EQ(run.timeout_sec, 3.0);
  runner->default_result = FakeProcessRunner::not_started("powershell.exe was not found");
  EXPECT_EQ(minimize_all_windows()["error"], "powershell.exe was not found");
}

}  // namespace
