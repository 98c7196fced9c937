// The Updates section's texts and its install and reboot rules, without
// the toolkit, on a fake clock.
#include <gtest/gtest.h>

#include "app_window/server/server_system_updates.h"
#include "server/system_fixture.h"

namespace pelbo {
namespace {

using testing::SystemFixture;

Json packages(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) list.push_back({{"name", "pkg" + std::to_string(i)}, {"version", "1.0"}, {"repo", "amzn"}});
  return list;
}

TEST(SystemUpdates, ChipsNotesAndTheReleaseNote) {
  // One update; entries that are not objects or have no name are skipped.
  Json one = {{"packages", Json::array({Json{{"name", "openssl"}}, 5, Json{{"version", "2"}}})},
              {"security_count", 1.9}};
  auto u = updates_numbers(one);
  EXPECT_EQ(u.packages.size(), 1u);
  EXPECT_EQ(u.security, 1);
  EXPECT_EQ(update_chips(u, false),
            (std::vector<SysStatus>{{"1 update", AMBER}, {"1 security", RED}, {"No reboot needed", GREEN}}));
  EXPECT_EQ(package_count_note(1), "1 package");
  EXPECT_EQ(update_chips(updates_numbers(Json{{"security_count", "3"}}), true),
            (std::vector<SysStatus>{{"Up to date", GREEN}, {"No security updates", GREEN}, {"Reboot needed", AMBER}}));
  EXPECT_EQ(package_count_note(200), "200 packages (the first 200)");
  EXPECT_EQ(package_count_note(12), "12 packages");

  // Five of seven lines, without the blank ones.
  EXPECT_EQ(release_note_text(Json{{"release_note", "x"}}), "");
  const Json newer = {{"newer_release", "2025.1"}, {"release_note", "a\nb\n\nc\nd\ne\nf"}};
  EXPECT_EQ(release_note_text(newer),
            "A newer Amazon Linux release is available: 2025.1. Installing updates keeps the current release; moving "
            "to the new one is a separate upgrade.\na\nb\nc\nd");

  // The list: columns as wide as the longest entry; a cut never splits a character.
  SystemViewState v;
  v.data = Json::object();
  const Json list = Json::array({Json{{"name", std::string(50, 'n')}, {"version", "1"}, {"repo", "r"}},
                                 Json{{"name", "zsh"}, {"version", "5.9-ü" + std::string(40, 'v')}}});
  const auto lines = package_lines(v, list);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "PACKAGE" + std::string(41, ' ') + "  VERSION" + std::string(27, ' ') + "  REPOSITORY\n");
  EXPECT_EQ(lines[1].first, std::string(47, 'n') + "…  1" + std::string(33, ' ') + "  r\n" + "zsh" +
                                std::string(45, ' ') + "  5.9-ü" + std::string(28, 'v') + "…  \n");
  EXPECT_EQ(package_lines(v, Json::array()), (std::vector<std::pair<std::string, std::string>>{
                                                 {"Everything is up to date.", "ok"}}));
  SystemViewState none;
  none.busy = true;
  EXPECT_EQ(package_lines(none, Json::array())[0].first, "Loading…");
}

TEST(SystemUpdates, InstallAsksThenSendsAndTheNextViewDecidesTheReboot) {
  SystemFixture f;
  UpdatesModel updates(f.sys);
  f.sys.section_shown();
  f.answer(Json{{"packages", packages(3)}, {"security_count", 1}, {"reboot_needed", false}});
  updates.apply_updates(true);
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_EQ(f.host.questions[0].heading, "Install security updates?");
  EXPECT_FALSE(f.host.questions[0].danger);
  EXPECT_NE(f.host.questions[0].message.find("Installs 1 security update on the server"), std::string::npos);
  updates.apply_updates(false);
  EXPECT_NE(f.host.questions[1].message.find("Installs all 3 updates on"), std::string::npos);
  EXPECT_TRUE(f.host.questions[1].danger);
  f.host.questions[0].yes();
  ASSERT_EQ(f.names(), std::vector<std::string>{"apply_updates"});
  EXPECT_EQ(f.sent[0].payload, (Json{{"security_only", true}}));
  EXPECT_EQ(f.sys.sys_status(), (SysStatus{"Installing updates…", CYAN}));
  // A second install while one runs is refused without a word.
  f.host.questions[1].yes();
  EXPECT_EQ(f.sent.size(), 1u);
  // A failed install still gives its output and reboot flag, and the view is read again.
  f.answer(Json{{"success", false}, {"error", "dnf is locked."}, {"output", "tail"}, {"reboot_needed", true}});
  EXPECT_EQ(f.host.toasts.back(), "error|Updates|dnf is locked.");
  EXPECT_EQ(updates.apply_output, "tail");
  EXPECT_TRUE(updates.needs_reboot());
  EXPECT_EQ(f.names(), std::vector<std::string>{"sys_updates"});
  f.answer(Json{{"packages", Json::array()}, {"reboot_needed", false}});
  EXPECT_FALSE(updates.needs_reboot());
}

TEST(SystemUpdates, TheRebootCountsDownOnTheWallClock) {
  SystemFixture f;
  UpdatesModel updates(f.sys);
  f.answer(Json{{"packages", Json::array()}});  // the first read on coming online
  updates.reboot_server();
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_TRUE(f.host.questions[0].danger);
  EXPECT_EQ(f.host.questions[0].button, "Reboot");
  f.host.questions[0].yes();
  ASSERT_EQ(f.names(), std::vector<std::string>{"reboot"});
  EXPECT_TRUE(updates.reboot_busy);
  const double t = f.host.fake.wall();
  f.answer(Json{{"message", "Restarting soon."}});
  EXPECT_EQ(f.host.toasts.back(), "success|Reboot|Restarting soon.");
  EXPECT_EQ(updates.reboot_text(t).text,
            "Reboot scheduled: the server restarts in 60 s. Websites and apps go down for about a minute; Pelbo "
            "reconnects when it's back.");
  EXPECT_EQ(updates.reboot_text(t + 59.5).text.substr(0, 44), "Reboot scheduled: the server restarts in 0 s");
  EXPECT_EQ(updates.reboot_text(t + 60),
            (SysStatus{"The server is restarting… websites are down until it's back (about a minute). Pelbo "
                       "reconnects on its own.",
                       AMBER}));
  EXPECT_EQ(updates.reboot_text(t + 661),
            (SysStatus{"Restarts the server, e.g. to finish a kernel update. Every website and app on it is down "
                       "for about a minute while it boots.",
                       MUTED}));
  EXPECT_FALSE(updates.reboot_at);
  // Cancel asks nothing and forgets the time.
  updates.reboot_at = t;
  updates.cancel_reboot();
  EXPECT_EQ(f.host.questions.size(), 1u);
  f.answer(Json{{"success", false}});
  EXPECT_EQ(f.host.toasts.back(), "error|Cancel reboot|No reboot was cancelled.");
  EXPECT_TRUE(updates.reboot_at);
  updates.cancel_reboot();
  f.answer(Json::object());
  EXPECT_EQ(f.host.toasts.back(), "success|Reboot|Reboot cancelled.");
  EXPECT_FALSE(updates.reboot_at);
}

}  // namespace
}  // namespace pelbo
