#include "app_window/dialogs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app_window/app.h"
#include "app_window/toolkit.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "support/app_fixture.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::with_interp;

namespace {

AppFixtureOptions no_engine() {
  AppFixtureOptions o;
  o.engine = false;
  return o;
}

// Processes events until `done` holds (at most 5 s).
bool settle(AppFixture& fx, const std::function<bool()>& done) { return fx.update_until(done, 5.0); }

// Waits for the 60 ms step of opening: the grab and the first focus.
bool opened(AppFixture& fx, Dialog& d) {
  return settle(fx, [&] { return fx.tk.call({"focus"}).rfind(d.window, 0) == 0; });
}

// A PNG of one dialog as the screen shows it; gives an error text or "".
std::string grab_window(tk::Interp& tk, const std::string& window, const std::string& path) {
  tk.call({"update"});
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", window})), std::stoi(tk.call({"winfo", "rooty", window})),
                      std::stoi(tk.call({"winfo", "width", window})), std::stoi(tk.call({"winfo", "height", window}))};
  RgbaImage picture;
  std::string error = platform::system_screen().grab(area, picture);
  if (error.empty()) std::ofstream(path, std::ios::binary) << encode_png(picture);
  return error;
}

std::string label_text(tk::Interp& tk, const std::string& label) { return tk.call({label, "cget", "-text"}); }

}  // namespace

TEST(Dialogs, PlacementQuickDropRecordsPromptChecksAndErrorLines) {
  // Centred across, a third of the way down, at least 40 below the top.
  EXPECT_EQ(dialog_spot(100, 50, 1000, 700, 400, 220), (DialogSpot{400, 210}));
  EXPECT_EQ(dialog_spot(100, 50, 1000, 700, 400, 680), (DialogSpot{400, 90}));   // almost as tall
  EXPECT_EQ(dialog_spot(100, 50, 1000, 700, 400, 900), (DialogSpot{400, 90}));   // taller than the window
  EXPECT_EQ(dialog_spot(-300, -100, 200, 100, 400, 50), (DialogSpot{0, 0}));     // off screen: held at 0
  EXPECT_EQ(dialog_spot(0, 0, 401, 700, 400, 100), (DialogSpot{0, 200}));        // halves rounded down

  struct Case {
    const char* content;
    const char* title;
    Json want;
  };
  const std::vector<Case> cases = {
      {"www.example.com", "", {{"url", "https://www.example.com"}, {"title", "From Pelbo PC"}}},
      {"  10.0.0.5:8080/a ", " Router ", {{"url", "http://10.0.0.5:8080/a"}, {"title", "Router"}}},
      {"HTTP://Example.com/x", "", {{"url", "HTTP://Example.com/x"}, {"title", "From Pelbo PC"}}},
      {"see www.example.com now", "", {{"text", "see www.example.com now"}, {"title", "From Pelbo PC"}}},
      {"https://a.example/ b", "t", {{"text", "https://a.example/ b"}, {"title", "t"}}},
      {"buy milk", "   ", {{"text", "buy milk"}, {"title", "From Pelbo PC"}}},
  };
  for (const Case& c : cases) {
    auto got = quickdrop_payload(c.content, c.title);
    ASSERT_TRUE(got) << c.content;
    EXPECT_EQ(got->dump(), c.want.dump()) << c.content;
  }
  EXPECT_FALSE(quickdrop_payload(" \t\n", "title"));

  EXPECT_EQ(prompt_problem("", {}), "Type something first.");
  EXPECT_EQ(prompt_problem("ok", {}), std::nullopt);
  auto no_slash = [](const std::string& t) -> std::optional<std::string> {
    if (t.find('/') != std::string::npos) return "A name can't hold a slash.";
    return std::nullopt;
  };
  EXPECT_EQ(prompt_problem("a/b", no_slash), "A name can't hold a slash.");
  EXPECT_EQ(prompt_problem("", no_slash), "Type something first.");

  for (const char* line : {"TRACEBACK (most recent call last):", "traceback", "ValueError: bad", "an Exception here"})
    EXPECT_TRUE(is_error_line(line)) << line;
  for (const char* line : {"all good", "err", "errno-less"}) EXPECT_FALSE(is_error_line(line)) << line;
}

TEST(Dialogs, ConfirmRunsItsCallbackOnceAfterClosingAndNothingOtherwise) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk, no_engine());
    PelboDesktopApp& app = *fx.app;
    tk.call({"update"});
    ConfirmDialog& dialog = app.confirm();
    EXPECT_EQ(&dialog, &app.confirm());  // made once
    EXPECT_EQ(tk.call({"wm", "title", dialog.window}), "Confirm");
    EXPECT_EQ(tk.call({"wm", "transient", dialog.window}), ".");

    // Return twice: one run, after the dialog closed, with the main window
    // focused for the toast it shows.
    int runs = 0;
    std::string state_then, focus_then;
    dialog.ask("End Spotify?", "It closes at once.", "End process", [&] {
      ++runs;
      state_then = tk.call({"wm", "state", dialog.window});
      focus_then = tk.call({"focus"});
      app.toast("Process ended", "Spotify");
    });
    ASSERT_TRUE(opened(fx, dialog));
    EXPECT_EQ(tk.call({"focus"}), dialog.ok_danger->path);
    EXPECT_EQ(tk.call({"grab", "current"}), dialog.window);
    EXPECT_EQ(tk.call({dialog.ok_danger->path, "cget", "-text"}), "End process");
    EXPECT_EQ(tk.call({"winfo", "ismapped", dialog.ok_primary->path}), "0");
    ASSERT_TRUE(grab_window(tk, dialog.window, "dialog_confirm_danger.png").empty());
    tk.call({"event", "generate", dialog.ok_danger->path, "<Return>"});
    tk.call({"event", "generate", dialog.ok_danger->path, "<Return>"});
    tk.call({"update"});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(state_then, "withdrawn");
    EXPECT_EQ(focus_then, ".");
    EXPECT_EQ(tk.call({"grab", "current"}), "");
    ASSERT_EQ(fx.toasts.size(), 1u);

    // Cancel, Escape and the close button run nothing; nor does a later
    // question run the earlier callback.
    int old_runs = 0, new_runs = 0;
    dialog.ask("Remove Pixel?", "It stops syncing.", "Remove", [&] { ++old_runs; }, false);
    ASSERT_TRUE(opened(fx, dialog));
    EXPECT_EQ(tk.call({"winfo", "ismapped", dialog.ok_danger->path}), "0");
    EXPECT_EQ(tk.call({"focus"}), dialog.ok_primary->path);
    ASSERT_TRUE(grab_window(tk, dialog.window, "dialog_confirm_info.png").empty());
    tk.call({dialog.cancel_button->path, "invoke"});
    EXPECT_FALSE(dialog.is_open());
    dialog.open();
    ASSERT_TRUE(opened(fx, dialog));
    tk.call({"event", "generate", dialog.ok_primary->path, "<Escape>"});
    tk.call({"update"});
    EXPECT_FALSE(dialog.is_open());
    dialog.open();
    ASSERT_TRUE(opened(fx, dialog));
    tk.call({tk.call({"wm", "protocol", dialog.window, "WM_DELETE_WINDOW"})});
    EXPECT_FALSE(dialog.is_open());
    // Return on a focused "Cancel" cancels too.
    dialog.open();
    ASSERT_TRUE(opened(fx, dialog));
    tk.call({"focus", dialog.cancel_button->path});
    tk.call({"event", "generate", dialog.cancel_button->path, "<Return>"});
    tk.call({"update"});
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(old_runs, 0);

    dialog.ask("Reboot?", "Unsaved work is lost.", "Reboot", [&] { ++new_runs; });
    ASSERT_TRUE(opened(fx, dialog));
    tk.call({dialog.ok_danger->path, "invoke"});
    EXPECT_EQ(std::make_pair(old_runs, new_runs), std::make_pair(0, 1));
  });
}

TEST(Dialogs, QuickDropAndPromptKeepWhatWasTypedUntilItPasses) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk, no_engine());
    PelboDesktopApp& app = *fx.app;
    tk.call({"update"});
    QuickDropDialog& drop = app.quickdrop();
    EXPECT_EQ(tk.call({"wm", "title", drop.window}), "Send to phone");
    std::vector<Json> sent;
    drop.ask("Pixel 8", [&](const Json& p) { sent.push_back(p); });
    ASSERT_TRUE(opened(fx, drop));
    EXPECT_EQ(tk.call({"focus"}), drop.content->path);
    EXPECT_EQ(label_text(tk, drop.heading), "Send to Pixel 8");
    tk.call({drop.send->path, "invoke"});
    EXPECT_EQ(label_text(tk, drop.error), "Type a link or a note first.");
    EXPECT_TRUE(drop.is_open());
    ASSERT_TRUE(grab_window(tk, drop.window, "dialog_quickdrop_error.png").empty());
    drop.content->set("www.example.com");
    tk.call({"event", "generate", drop.content->path, "<Return>"});
    tk.call({"event", "generate", drop.content->path, "<Return>"});
    tk.call({"update"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"url":"https://www.example.com","title":"From Pelbo PC"})");
    // A new question starts empty.
    drop.ask("Galaxy", [&](const Json& p) { sent.push_back(p); });
    EXPECT_EQ(drop.content->get(), "");
    EXPECT_EQ(label_text(tk, drop.error), "");
    drop.close();

    PromptDialog prompt(app);
    EXPECT_EQ(tk.call({"wm", "title", prompt.window}), "Pelbo");
    std::vector<std::string> names;
    int checks = 0;
    prompt.ask("Rename file", "A new name for notes.txt.", "notes.txt", "Rename",
               [&](const std::string& t) { names.push_back(t); },
               [&](const std::string& t) -> std::optional<std::string> {
                 ++checks;
                 if (t.find('/') != std::string::npos) return "A name can't hold a slash.";
                 return std::nullopt;
               });
    ASSERT_TRUE(opened(fx, prompt));
    EXPECT_EQ(tk.call({"focus"}), prompt.input->path);
    EXPECT_EQ(tk.call({prompt.input->path, "selection", "present"}), "1");
    EXPECT_EQ(tk.call({prompt.ok->path, "cget", "-text"}), "Rename");
    prompt.input->set("   ");
    tk.call({prompt.ok->path, "invoke"});
    EXPECT_EQ(label_text(tk, prompt.error), "Type something first.");
    EXPECT_EQ(checks, 0);
    prompt.input->set(" old/new.txt ");
    tk.call({"event", "generate", prompt.input->path, "<Return>"});
    tk.call({"update"});
    EXPECT_EQ(label_text(tk, prompt.error), "A name can't hold a slash.");
    EXPECT_EQ(prompt.input->get(), " old/new.txt ");
    EXPECT_TRUE(prompt.is_open() && names.empty());
    ASSERT_TRUE(grab_window(tk, prompt.window, "dialog_prompt.png").empty());
    prompt.input->set("  new.txt ");
    tk.call({prompt.ok->path, "invoke"});
    tk.call({prompt.ok->path, "invoke"});
    EXPECT_EQ(names, std::vector<std::string>{"new.txt"});
    EXPECT_FALSE(prompt.is_open());
  });
}

TEST(Dialogs, TextViewerDropsLateAnswersAndMarksErrorLines) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AppFixture fx(tk, no_engine());
    PelboDesktopApp& app = *fx.app;
    tk.call({"update"});
    ServerTextDialog viewer(app);
    EXPECT_EQ(tk.call({"wm", "title", viewer.window}), "Server");
    auto view = [&] { return tk.call({viewer.text, "get", "1.0", "end-1c"}); };
    std::vector<TextDone> pending;
    auto loader = [&](TextDone done) { pending.push_back(done); };

    // Taller than the main window: 40 pixels below its top.
    tk.call({"wm", "minsize", ".", 1, 1});
    tk.call({"wm", "geometry", ".", "900x300+60+50"});
    tk.call({"update"});

    // A slow first load answered after a newer show is dropped.
    viewer.show("nginx log", loader);
    tk.call({"update"});
    EXPECT_GT(std::stoi(tk.call({"winfo", "height", viewer.window})), 300);
    EXPECT_EQ(std::stoi(tk.call({"winfo", "rooty", viewer.window})), 50 + 40);
    viewer.show("api log", loader);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(tk.call({"wm", "title", viewer.window}), "api log");
    pending[0]("stale text");
    EXPECT_EQ(view(), "Loading\xE2\x80\xA6");
    EXPECT_EQ(label_text(tk, viewer.status), "Loading\xE2\x80\xA6");
    EXPECT_EQ(tk.call({viewer.refresh_button->path, "instate", "disabled"}), "1");
    // The viewer takes no grab: the main window stays usable.
    settle(fx, [&] { return tk.call({"focus"}).rfind(viewer.window, 0) == 0; });
    EXPECT_EQ(tk.call({"grab", "current"}), "");

    // An error with no text yet becomes the note, cut on the status line.
    const std::string long_error = "The server agent didn't answer in time; it may be restarting after an update.";
    pending[1](std::nullopt, long_error);
    EXPECT_EQ(view(), long_error);
    EXPECT_EQ(tk.call({viewer.text, "tag", "names", "1.0"}), "note");
    EXPECT_EQ(label_text(tk, viewer.status), ellipsize(long_error, 70));
    EXPECT_EQ(tk.call({viewer.status, "cget", "-foreground"}), SOFT_RED);
    EXPECT_EQ(tk.call({viewer.refresh_button->path, "instate", "disabled"}), "0");
    EXPECT_EQ(viewer.value, "");

    // A long log: error lines in the error style, scrolled to the end.
    std::string log;
    for (int i = 1; i <= 300; ++i) {
      log += "2026-12-26 10:00:" + std::to_string(i % 60) + " GET /api/v1/items/" + std::to_string(i) + " 200\r\n";
      if (i % 50 == 0) log += "Traceback (most recent call last): worker " + std::to_string(i) + "\n";
      if (i == 120) log += "  raise ValueError('bad item')  # Exception in handler\n";
    }
    viewer.refresh();
    ASSERT_EQ(pending.size(), 3u);
    pending[2](log + "\n\n   ");
    EXPECT_EQ(viewer.value, trim_right(log));
    EXPECT_EQ(tk.call({viewer.text, "tag", "names", "1.0"}), "");
    const std::string traceback_line = tk.call({viewer.text, "search", "Traceback", "1.0"});
    EXPECT_EQ(tk.call({viewer.text, "tag", "names", traceback_line}), "err");
    const std::string raise_line = tk.call({viewer.text, "search", "raise ValueError", "1.0"});
    EXPECT_EQ(tk.call({viewer.text, "tag", "names", raise_line}), "err");
    EXPECT_EQ(tk.call({viewer.text, "get", "1.0", "1.end"}), "2026-12-26 10:00:1 GET /api/v1/items/1 200");
    EXPECT_EQ(label_text(tk, viewer.status).rfind("Updated ", 0), 0u);
    EXPECT_EQ(label_text(tk, viewer.status).size(), std::string("Updated 10:00:00").size());
    tk.call({"update"});
    EXPECT_EQ(tk.call({"lindex", tk.call({viewer.text, "yview"}), 1}), "1.0");
    EXPECT_EQ(tk.call({viewer.text, "cget", "-state"}), "disabled");
    ASSERT_TRUE(grab_window(tk, viewer.window, "dialog_text_log.png").empty());

    // A later error keeps the text; Copy copies it.
    viewer.refresh();
    pending[3](std::nullopt, "timed out");
    EXPECT_EQ(viewer.value, trim_right(log));
    EXPECT_EQ(label_text(tk, viewer.status), "timed out");
    viewer.copy();
    ASSERT_EQ(fx.toasts.size(), 1u);
    EXPECT_EQ(fx.toasts[0].title, "Copied");

    // An empty text shows its note; there is nothing to copy then.
    viewer.refresh();
    pending[4]("  \n ");
    EXPECT_EQ(view(), "Nothing to show \xE2\x80\x94 it's empty.");
    viewer.copy();
    EXPECT_EQ(fx.toasts.size(), 1u);

    // Error lines next to the note, for the eye: a short log of failures.
    viewer.show("pelbo-agent.service", [](TextDone done) {
      done("Dec 26 10:00:01 agent[311]: started\nDec 26 10:00:02 agent[311]: ERROR cannot reach hub\n"
           "Dec 26 10:00:03 agent[311]: Exception: ConnectionRefused\nDec 26 10:00:09 agent[311]: retrying in 5 s");
    });
    ASSERT_TRUE(grab_window(tk, viewer.window, "dialog_text_errors.png").empty());

    // A loader that throws reads as an error; an answer after the viewer
    // is gone is dropped.
    viewer.show("broken", [](TextDone) { throw std::runtime_error("no route"); });
    EXPECT_EQ(view().find("no route") != std::string::npos, true);
    std::optional<TextDone> late;
    {
      ServerTextDialog other(app);
      other.show("x", [&](TextDone done) { late = done; });
    }
    (*late)("after it went");
  });
}
