// The Terminal tab's decisions without the toolkit: the runner's history,
// payload, echo and answers, the output's line cap, and the live events.
#include <gtest/gtest.h>

#include "app_window/server/server_terminal_model.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

TEST(ServerTerminalModel, HistoryKeepsARepeatOnceAndTheNewestHundred) {
  CommandHistory h;
  EXPECT_EQ(h.step(-1), std::nullopt);  // nothing to step through
  h.add("ls");
  h.add("ls");
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"ls"}));
  h.add("pwd");
  h.add("ls");  // not the newest: kept again
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"ls", "pwd", "ls"}));

  CommandHistory many;
  for (int i = 0; i < 101; ++i) many.add("echo " + std::to_string(i));
  ASSERT_EQ(many.entries().size(), static_cast<size_t>(SERVER_HISTORY_LIMIT));
  EXPECT_EQ(many.entries().front(), "echo 1");
  EXPECT_EQ(many.entries().back(), "echo 100");
  EXPECT_EQ(many.position(), 100u);

  // Ctrl+Up stops at the oldest; Ctrl+Down past the newest empties the input.
  CommandHistory keys;
  keys.add("a");
  keys.add("b");
  const std::vector<std::pair<int, std::string>> steps = {
      {+1, ""}, {-1, "b"}, {-1, "a"}, {-1, "a"}, {+1, "b"}, {+1, ""}, {+1, ""}};
  for (const auto& [step, shows] : steps) EXPECT_EQ(keys.step(step), shows) << step;
}

TEST(ServerTerminalModel, PayloadEchoAndAnswers) {
  EXPECT_EQ(shell_payload("ls -l", ""), (Json{{"command", "ls -l"}, {"timeout", 18}}));
  EXPECT_EQ(shell_payload("ls", "/srv"), (Json{{"command", "ls"}, {"timeout", 18}, {"cwd", "/srv"}}));
  EXPECT_EQ(shell_echo("", "ls"), (TextChunks{{"~ $ ", "dim"}, {"ls\n", "prompt"}}));
  EXPECT_EQ(shell_echo("/srv", "a\nb"), (TextChunks{{"/srv $ ", "dim"}, {"a\nb\n", "prompt"}}));

  const std::vector<std::pair<Json, TextChunks>> answers = {
      {{{"exit_code", 0}, {"stdout", "hi"}, {"stderr", ""}, {"duration_sec", 0.4213}},
       {{"hi\n", ""}, {"exit 0 · 0.42 s\n\n", "ok"}}},
      {{{"exit_code", 2}, {"stdout", "a\n"}, {"stderr", "ls: nope"}},
       {{"a\n", ""}, {"ls: nope\n", "err"}, {"exit 2\n\n", "err"}}},
      // An exit code makes it output, whatever its success.
      {{{"success", false}, {"exit_code", 1}, {"error", "failed"}}, {{"exit 1\n\n", "err"}}},
      {{{"success", false}, {"error", "TIMEOUT"}},
       {{"The server didn't answer within 60 seconds (it may still be working on it).\n\n", "err"}}},
      {{{"success", false}}, {{"The command didn't run.\n\n", "err"}}},
      {{{"success", false}, {"error", "DEVICE_OFFLINE"}},
       {{"The server agent isn't connected to the hub right now.\n\n", "err"}}},
  };
  for (const auto& [answer, chunks] : answers) EXPECT_EQ(shell_answer(answer), chunks) << answer.dump();

  EXPECT_EQ(terminal_hint("Run a command"),
            "Ctrl+Enter runs · Ctrl+↑ / Ctrl+↓ for earlier commands · commands stop after 18 s");
}

TEST(ServerTerminalModel, OutputKeepsTheNewestFourThousandLines) {
  OutputLines lines;
  EXPECT_EQ(lines.add(std::string(3999, '\n')), 0);
  EXPECT_EQ(lines.add("one\n"), 0);
  EXPECT_EQ(lines.count, 4000);
  EXPECT_EQ(lines.add("two\nthree\n"), 2);
  EXPECT_EQ(lines.count, 4000);
  EXPECT_EQ(lines.add("no break"), 0);
  EXPECT_EQ(count_lines("a\nb\n"), 2);
}

TEST(ServerTerminalModel, LiveEventsMoveTheStateStatusAndView) {
  const std::string name = "web-1";
  const std::pair<std::string, std::string> connected{"Connected to web-1", GREEN};

  LiveStep open = live_step("connecting", TermOpened{}, name, false);
  EXPECT_EQ(open.state, "open");
  EXPECT_EQ(open.status, connected);
  EXPECT_FALSE(open.end);

  // The first output opens a connecting session and replaces a quiet warning.
  LiveStep first = live_step("connecting", TermOutput{"$ "}, name, false);
  EXPECT_EQ(first.state, "open");
  EXPECT_EQ(first.status, connected);
  EXPECT_EQ(first.feed, "$ ");
  EXPECT_FALSE(live_step("open", TermOutput{"x"}, name, true).status);

  LiveStep quiet = live_step("open", TermQuiet{}, name, true);
  EXPECT_FALSE(quiet.state);
  EXPECT_EQ(quiet.status->second, AMBER);
  EXPECT_EQ(quiet.status->first, TERM_QUIET_TEXT);

  const std::vector<std::pair<TermExited, std::string>> exits = {
      {{Json(), ""}, "Session ended"},
      {{Json(0), ""}, "Session ended"},
      {{Json(130), ""}, "Session ended (exit 130)"},
      {{Json(0), "logout"}, "logout"},
  };
  for (const auto& [exit, text] : exits) {
    const LiveStep s = live_step("open", exit, name, true);
    EXPECT_EQ(s.end, (std::pair<std::string, std::string>{text, DIM})) << text;
  }

  const std::string refused = "The hub refused the terminal: it needs this PC signed in as the hub owner.";
  EXPECT_EQ(live_step("connecting", TermError{refused}, name, false).end,
            (std::pair<std::string, std::string>{refused, SOFT_RED}));
  EXPECT_EQ(live_step("open", TermError{""}, name, true).end->first, "The terminal connection failed.");
  EXPECT_EQ(live_step("open", TermClosed{}, name, true).end,
            (std::pair<std::string, std::string>{"The connection to the hub closed", SOFT_RED}));
  const LiveStep late = live_step("ended", TermClosed{}, name, false);
  EXPECT_FALSE(late.end);
  EXPECT_TRUE(late.forget);

  // The notice has one period before the prompt to start again.
  EXPECT_EQ(ended_notice(refused), refused + " Press New session to start another");
  EXPECT_EQ(ended_notice("Session ended"), "Session ended. Press New session to start another");
}

}  // namespace
}  // namespace pelbo
