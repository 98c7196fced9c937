// The Logs section's rules as tables: the journal request made from the
// fields and the problems that keep it back, the colours of journal lines,
// the unit choices and the status line.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app_window/server/server_system_logs.h"
#include "base/clock.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

constexpr const char* UNIT_PROBLEM = "A unit name only has letters, digits and . _ @ - (like nginx or nginx.service).";
constexpr const char* SINCE_PROBLEM = "Write \"since\" like \"1 hour ago\", \"today\" or \"2026-10-01 08:00\".";

TEST(ServerSystemLogs, TheJournalRequestFromTheFields) {
  const std::string long_since(31, 'a');
  const struct {
    const char *unit, *priority, *since, *grep, *lines;
    Json payload;
    const char* problem;
  } cases[] = {
      // The fields as the section starts.
      {"All units", "any", "1 hour ago", "", "200", Json{{"lines", 200}, {"since", "1 hour ago"}}, ""},
      {"All units", "any", "any time", "  ", "500", Json{{"lines", 500}}, ""},
      {" nginx.service ", " ERR ", "  2026-10-01   08:00 ", " timeout ", "100",
       Json{{"lines", 100}, {"unit", "nginx.service"}, {"priority", "err"}, {"since", "2026-10-01 08:00"},
            {"grep", "timeout"}},
       ""},
      {"getty@tty1", "", "", "", "abc", Json{{"lines", 100}, {"unit", "getty@tty1"}}, ""},
      {"", "", "", "", "0", Json{{"lines", 100}}, ""},
      {"", "", "", "", "250.9", Json{{"lines", 250}}, ""},
      // Other scripts are word characters too.
      {"", "", "вчера 08:00", "", "200", Json{{"lines", 200}, {"since", "вчера 08:00"}}, ""},
      {"", "", "昨日", "", "200", Json{{"lines", 200}, {"since", "昨日"}}, ""},
      {"nginx service", "any", "1 hour ago", "", "200", Json::object(), UNIT_PROBLEM},
      {"nginé", "any", "", "", "200", Json::object(), UNIT_PROBLEM},
      {"", "loud", "", "", "200", Json::object(),
       "Pick a priority from the list (emerg, alert, crit, err, warning, notice, info, debug)."},
      {"", "", "1.5 hours ago", "", "200", Json::object(), SINCE_PROBLEM},
      {"", "", long_since.c_str(), "", "200", Json::object(), SINCE_PROBLEM},
      {"", "", "$(reboot)", "", "200", Json::object(), SINCE_PROBLEM},
      // The first problem in the order unit, priority, since.
      {"a b", "loud", "1.5", "", "200", Json::object(), UNIT_PROBLEM},
  };
  for (const auto& c : cases) {
    const auto [payload, problem] = journal_payload(c.unit, c.priority, c.since, c.grep, c.lines);
    EXPECT_EQ(payload, c.payload) << c.unit << "|" << c.priority << "|" << c.since;
    EXPECT_EQ(problem, c.problem) << c.unit << "|" << c.priority << "|" << c.since;
  }
  // Thirty characters pass, also thirty of another script.
  EXPECT_EQ(journal_payload("", "", std::string(30, 'a'), "", "200").second, "");
  std::string cyrillic;
  for (int i = 0; i < 30; ++i) cyrillic += "ж";
  EXPECT_EQ(journal_payload("", "", cyrillic, "", "200").first["since"], cyrillic);
  std::string more = cyrillic + "ж";
  EXPECT_EQ(journal_payload("", "", more, "", "200").second, SINCE_PROBLEM);
  // The search is cut to its first 80 characters, whole characters.
  std::string search;
  for (int i = 0; i < 100; ++i) search += i % 2 ? "x" : "é";
  const std::string sent = journal_payload("", "", "", search, "200").first["grep"];
  EXPECT_EQ(sent, search.substr(0, 40 * 3));
}

TEST(ServerSystemLogs, LineColoursTakeWholeWordsInAnyCase) {
  const std::pair<const char*, const char*> lines[] = {
      {"sshd[912]: Failed password for root from 203.0.113.9", "err"},
      {"kernel: SEGFAULT at 0", "err"},
      {"nginx: [emerg] bind() failed", "err"},
      {"warning: the disk is almost full", "warn"},
      {"postfix: WARN deferred", "warn"},
      {"a report with no errors", ""},
      {"failover completed", ""},
      {"warnings were hidden", ""},
      {"", ""},
  };
  for (const auto& [line, tag] : lines) EXPECT_EQ(log_tag(line), tag) << line;
  // An error word beats a warning word on the same line.
  EXPECT_EQ(log_tag("warning: error in unit"), "err");
}

TEST(ServerSystemLogs, TheTextBoxAndTheUnitChoices) {
  using Chunks = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(journal_chunks(Json(), true, ""), (Chunks{{"Reading the journal…", "dim"}}));
  EXPECT_EQ(journal_chunks(Json(), false, "Nope."), (Chunks{{"Nope.", "err"}}));
  EXPECT_EQ(journal_chunks(Json(), false, ""), (Chunks{{"Press Refresh to read the system journal.", "dim"}}));
  EXPECT_EQ(journal_chunks(Json{{"logs", ""}}, false, ""), (Chunks{{"No log lines match these filters.", "dim"}}));
  EXPECT_EQ(journal_chunks(Json{{"logs", "ok\r\nFailed x\nwarning: y\n"}}, false, ""),
            (Chunks{{"ok\n", ""}, {"Failed x\n", "err"}, {"warning: y", "warn"}}));

  EXPECT_TRUE(journal_ok(Json{{"logs", ""}, {"success", false}}));
  EXPECT_FALSE(journal_ok(Json{{"success", true}}));
  EXPECT_FALSE(journal_ok(Json{{"logs", "x"}, {"error", "TIMEOUT"}}));
  EXPECT_FALSE(journal_ok(Json("logs")));

  const Json view = {{"services", Json::array({Json{{"name", "nginx"}}, Json{{"name", "Apache2"}}, Json("junk"),
                                               Json{{"name", "cron"}}, Json{{"name", "nginx"}}, Json{{"name", ""}}})}};
  EXPECT_EQ(logs_units(view), (std::vector<std::string>{"All units", "Apache2", "cron", "nginx"}));
  EXPECT_EQ(logs_units(Json()), (std::vector<std::string>{"All units"}));
}

TEST(ServerSystemLogs, TheStatusLineNamesTheFiltersAsked) {
  const double at = 1'790'000'000 + 0.7;
  char clock[16] = "";
  const auto tm = local_time(1'790'000'000);
  ASSERT_TRUE(tm);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &*tm);
  const std::string read = std::string(" · read ") + clock;
  const Json asked = {{"lines", 200}, {"unit", "nginx"}, {"priority", "err"}, {"grep", "timeout"}};
  EXPECT_EQ(journal_status(Json{{"logs", "a\nb\n"}, {"payload", asked}}, false, "", at),
            (ColoredText{"2 lines · unit nginx · priority err and worse · matching “timeout”" + read, DIM}));
  EXPECT_EQ(journal_status(Json{{"logs", ""}, {"payload", Json{{"lines", 200}, {"since", "1 hour ago"}}}}, false, "",
                           at),
            (ColoredText{"0 lines · all units · since 1 hour ago" + read, DIM}));
  EXPECT_EQ(journal_status(Json{{"logs", "x"}, {"payload", Json::object()}}, false, "", at).text,
            "1 line · all units" + read);
  EXPECT_EQ(journal_status(Json{{"logs", "x"}}, true, "", at), (ColoredText{"Loading…", DIM}));
  EXPECT_EQ(journal_status(Json{{"logs", "x"}}, false, "Couldn't read the system logs.", at),
            (ColoredText{"Couldn't read the system logs.", SOFT_RED}));
  EXPECT_EQ(journal_status(Json(), false, "", std::nullopt), (ColoredText{"", DIM}));
}

}  // namespace
}  // namespace pelbo
