// The Services & jobs section's rules: which services the list shows and in
// what order, its monospace lines and count note, the controls for a
// selected service, the boot switch and its question, and the jobs' text.
#include <gtest/gtest.h>

#include "app_window/server/server_system_services.h"
#include "base/utf8.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

Json svc(const char* name, const char* active, const char* sub = "", const char* boot = "enabled",
         const char* description = "") {
  return Json{{"name", name}, {"active", active}, {"sub", sub}, {"boot", boot}, {"description", description}};
}

std::vector<std::string> names(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const Json& r : rows) out.push_back(r["name"]);
  return out;
}

TEST(ServerSystemServices, FilterKeepsMatchesWithFailedOnesFirst) {
  const Json rows = Json::array({svc("zebra", "active", "running", "enabled", "Runs the NGINX proxy"),
                                 svc("nginx", "active", "running"), svc("cron", "inactive", "dead"),
                                 svc("Nginx-old", "failed", "failed"), svc("apache", "failed", "failed"),
                                 svc("Backup", "active", "exited"), Json("junk"), Json{{"active", "failed"}},
                                 svc("Ängel", "inactive", "dead", "disabled", "Überwacht die Uhr")});
  EXPECT_EQ(names(filter_services(rows, "")),
            (std::vector<std::string>{"apache", "Nginx-old", "Backup", "nginx", "zebra", "cron", "Ängel"}));
  EXPECT_EQ(names(filter_services(rows, "  NGI ")), (std::vector<std::string>{"Nginx-old", "nginx", "zebra"}));
  // Case by Unicode rules, and white space collapsed.
  EXPECT_EQ(names(filter_services(rows, "überwacht   DIE")), (std::vector<std::string>{"Ängel"}));
  EXPECT_TRUE(filter_services(rows, "nothing like it").empty());
  EXPECT_TRUE(filter_services(Json("no list"), "").empty());
}

TEST(ServerSystemServices, ListLinesAndTheirColumns) {
  const std::string long_name = "a-very-long-service-name-for-tests";  // 34 characters
  ASSERT_EQ(long_name.size(), 34u);
  const std::string name33 = long_name.substr(0, 33);
  const std::vector<Json> listed = {svc(name33.c_str(), "active", "running", "enabled", "Long one"),
                                    svc("nginx", "active", "running")};
  const int width = service_name_width(listed);
  EXPECT_EQ(width, 32);
  const std::string line = service_line(listed[0], width);
  EXPECT_EQ(line, name33.substr(0, 31) + "…" + "  " + "active/running      " + "  " + "enabled  " + "  " + "Long one");
  EXPECT_EQ(services_head(width).substr(0, 34), "SERVICE" + std::string(25, ' ') + "  ");
  EXPECT_EQ(services_head(14), "SERVICE         STATE                 AT BOOT    DESCRIPTION");
  EXPECT_EQ(service_name_width({}), 14);
  EXPECT_EQ(service_name_width({svc("nginx", "active")}), 14);

  // Each column is cut by characters, never inside one, and padded by characters.
  const Json wide = svc("ñ", "déactivating-for-a-long-while", "", "enabled-runtime", "");
  const std::string w = service_line(wide, 14);
  EXPECT_TRUE(utf8::is_valid(w));
  EXPECT_EQ(w, "ñ" + std::string(13, ' ') + "  " + "déactivating-for-a-…" + "  " + "enabled-…" + "  ");
  EXPECT_EQ(service_line(Json{{"name", ""}}, 14).substr(0, 1), "?");

  // With the list's width in characters the description takes what is left,
  // never more than 70, and goes when not two are left.
  const Json nginx = svc("nginx", "active", "running", "enabled", "A high performance web server and a reverse proxy");
  const std::string head = service_line(svc("nginx", "active", "running", "enabled", ""), 14);  // 47 and 2 blanks
  EXPECT_EQ(service_line(nginx, 14, 49 + 20), head + "A high performance…");
  EXPECT_EQ(service_line(nginx, 14, 49 + 2), head + "A…");
  EXPECT_EQ(service_line(nginx, 14, 49 + 1), head.substr(0, head.size() - 2));
  EXPECT_EQ(service_line(nginx, 14, 500), service_line(nginx, 14));
  EXPECT_EQ(service_line(svc("a", "active", "", "", std::string(80, 'x').c_str()), 14, 500).size(), 49u + 69 + 3);  // "…" is 3 bytes

  EXPECT_EQ(service_line_color("failed"), SOFT_RED);
  EXPECT_EQ(service_line_color("active"), SOFT);
  EXPECT_EQ(service_line_color("reloading"), AMBER);
  EXPECT_EQ(service_line_color("inactive"), DIM);
}

TEST(ServerSystemServices, CountNoteAndEmptyList) {
  const std::vector<Json> all = {svc("a", "active"), svc("b", "failed"), svc("c", "inactive")};
  EXPECT_EQ(services_count_note(all), (ColoredText{"1 running · 1 failed · 3 in all", SOFT_RED}));
  EXPECT_EQ(services_count_note({svc("a", "active")}), (ColoredText{"1 running · 0 failed · 1 in all", DIM}));
  EXPECT_EQ(services_count_note({}).text, "");
  EXPECT_EQ(services_empty_line(true, true, "x"), (ColoredText{"  No service matches the filter.", DIM}));
  EXPECT_EQ(services_empty_line(false, true, "x"), (ColoredText{"  Loading services…", DIM}));
  EXPECT_EQ(services_empty_line(false, false, "Nope."), (ColoredText{"  Nope.", SOFT_RED}));
  EXPECT_EQ(services_empty_line(false, false, ""), (ColoredText{"  Not loaded yet.", DIM}));
}

TEST(ServerSystemServices, ControlsFollowTheSelectedService) {
  EXPECT_EQ(boot_state("Enabled"), true);
  EXPECT_EQ(boot_state("enabled-runtime"), true);
  EXPECT_EQ(boot_state("disabled"), false);
  for (const Json& other : {Json("static"), Json("masked"), Json("indirect"), Json(""), Json()}) {
    EXPECT_EQ(boot_state(other), std::nullopt) << other.dump();
  }

  const auto none = service_controls(std::nullopt, true, false, false);
  EXPECT_EQ(none.selection, (ColoredText{"Select a service to start, stop or restart it.", MUTED}));
  EXPECT_FALSE(none.logs || none.start || none.stop || none.restart || none.switch_enabled || none.switch_on);
  EXPECT_EQ(none.switch_label, "At boot");

  const auto run = service_controls(svc("nginx", "active", "running"), true, false, false);
  EXPECT_EQ(run.selection, (ColoredText{"nginx · active (running)", GREEN}));
  EXPECT_TRUE(run.logs && !run.start && run.stop && run.restart);
  EXPECT_TRUE(run.switch_on && run.switch_enabled);
  EXPECT_EQ(run.switch_label, "At boot");

  const auto idle = service_controls(svc("cron", "inactive", "inactive", "disabled"), true, false, false);
  EXPECT_EQ(idle.selection.text, "cron · inactive");
  EXPECT_TRUE(idle.start && !idle.stop && idle.restart && !idle.switch_on && idle.switch_enabled);

  const auto busy = service_controls(svc("nginx", "active", "running"), true, true, true);
  EXPECT_TRUE(busy.logs && !busy.start && !busy.stop && !busy.restart && !busy.switch_enabled);
  EXPECT_EQ(busy.busy_text, "…");
  EXPECT_EQ(busy.switch_label, "At boot…");

  EXPECT_EQ(service_controls(svc("a", "active", "", "static"), true, false, false).switch_label, "At boot: static");
  EXPECT_EQ(service_controls(svc("a", "active", "", "masked"), true, false, false).switch_label, "At boot: masked");
  const auto bare = service_controls(Json{{"name", "a"}}, false, false, false);
  EXPECT_EQ(bare.switch_label, "At boot: n/a");
  EXPECT_EQ(bare.selection, (ColoredText{"a · unknown", DIM}));
  EXPECT_FALSE(bare.logs || bare.start || bare.restart || bare.switch_enabled);
}

TEST(ServerSystemServices, TheBootQuestion) {
  const auto off = boot_question("sshd", false);
  EXPECT_EQ(off.heading, "Stop starting sshd at boot?");
  EXPECT_EQ(off.message,
            "sshd won't start automatically after the next reboot. It keeps running now. Careful: the server relies "
            "on sshd — after a reboot it would be missing until someone starts it by hand.");
  EXPECT_EQ(off.button, "Disable");
  EXPECT_TRUE(off.danger);
  EXPECT_EQ(boot_question("cups", false).message,
            "cups won't start automatically after the next reboot. It keeps running now.");
  // Names are compared exactly.
  EXPECT_EQ(boot_question("SSHD", false).message.find("Careful"), std::string::npos);
  const auto on = boot_question("sshd", true);
  EXPECT_EQ(on.heading, "Start sshd at boot?");
  EXPECT_EQ(on.message,
            "sshd will start automatically whenever the server boots. Nothing changes right now — it isn't started or "
            "stopped.");
  EXPECT_EQ(on.button, "Enable");
  EXPECT_FALSE(on.danger);
  EXPECT_EQ(boot_done_text(Json::object(), "cups", false), "cups will not start at boot.");
  EXPECT_EQ(boot_done_text(Json{{"message", "Done."}}, "cups", true), "Done.");
}

TEST(ServerSystemServices, TheScheduledJobsText) {
  using Chunks = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(timers_text(Json(), true, "x").chunks, (Chunks{{"Loading…", "dim"}}));
  EXPECT_EQ(timers_text(Json(), false, "Nope.").chunks, (Chunks{{"Nope.", "err"}}));
  EXPECT_EQ(timers_text(Json(), false, "").note, "");
  const Json view = {{"cron", Json::array({"0 3 * * * backup", "  ", ""})},
                     {"timers", Json::array({Json{{"line", "Mon 03:00  5h  -  -  apt.timer  apt.service"}},
                                             Json{{"timer", "logrotate.timer"}}, Json::object(), Json(7)})}};
  const auto t = timers_text(view, false, "");
  EXPECT_EQ(t.note, "1 cron job · 3 timers");
  EXPECT_EQ(t.chunks, (Chunks{{"CRON JOBS (the agent user's crontab)\n", "head"},
                              {"0 3 * * * backup\n", ""},
                              {"\nSYSTEMD TIMERS (next run · left · last run · passed · unit · activates)\n", "head"},
                              {"Mon 03:00  5h  -  -  apt.timer  apt.service\n", ""},
                              {"logrotate.timer\n", ""},
                              {"", ""}}));
  const auto empty = timers_text(Json::object(), false, "");
  EXPECT_EQ(empty.note, "0 cron jobs · 0 timers");
  EXPECT_EQ(empty.chunks[1], (std::pair<std::string, std::string>{"No cron jobs.\n", "dim"}));
  EXPECT_EQ(empty.chunks.back(), (std::pair<std::string, std::string>{"No timers.", "dim"}));
}

}  // namespace
}  // namespace pelbo
