// The System tab's frame without the toolkit: when each view is read, the
// status line, and the network re-read, on a fake clock.
#include <gtest/gtest.h>

#include "server/system_fixture.h"

namespace pelbo {
namespace {

using testing::SystemFixture;

TEST(SystemFrame, FirstReadsFollowTheShownSectionAndReadiness) {
  SystemFixture f(false);
  // Offline: nothing is read.
  f.sys.section_shown();
  EXPECT_TRUE(f.sent.empty());
  // Coming online with the tab shown reads the never-tried views of the shown section.
  f.set_online(true);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"sys_updates"}));
  f.answer(Json{{"packages", Json::array()}});
  // A second showing reads nothing.
  f.sys.section_shown();
  EXPECT_TRUE(f.sent.empty());

  f.sys.section = "Network & security";
  f.sys.section_shown();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"network", "security"}));
  // A view already out is not asked twice.
  f.sys.sys_load("network");
  EXPECT_EQ(f.sent.size(), 2u);
  f.answer(Json{{"interfaces", Json::array()}});
  f.answer(Json{{"success", false}, {"error", "nft isn't installed."}});
  // Refresh reads both views again, the failed one too.
  f.sys.section_refresh();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"network", "security"}));
  f.answer(Json::object());
  f.answer(Json::object());

  // A failed first read is not repeated by showing the section again.
  f.sys.section = "Storage";
  f.sys.section_shown();
  ASSERT_EQ(f.names(), (std::vector<std::string>{"storage"}));
  f.answer(Json{{"success", false}});
  EXPECT_EQ(f.sys.views["storage"].error, "The server couldn't check that.");
  f.sys.section_shown();
  EXPECT_TRUE(f.sent.empty());

  // Hidden page or another tab: nothing.
  f.sys.section = "Services & jobs";
  f.server.tab = "Files";
  f.sys.section_shown();
  f.server.tab = "System";
  f.server.visible = false;
  f.sys.section_shown();
  EXPECT_TRUE(f.sent.empty());

  // Offline, Refresh says why and reads nothing; sys_load is silent.
  f.server.visible = true;
  f.set_online(false);
  f.host.toasts.clear();
  f.sys.section_refresh();
  f.sys.sys_load("services");
  EXPECT_TRUE(f.sent.empty());
  ASSERT_EQ(f.host.toasts.size(), 1u);
  EXPECT_EQ(f.host.toasts[0].substr(0, 14), "error|Refresh|");
}

TEST(SystemFrame, TheStatusLine) {
  SystemFixture f(false);
  const double t0 = f.host.fake.wall();
  f.sys.section = "Network & security";
  EXPECT_EQ(f.sys.sys_status(t0).text, "");
  f.set_online(true);
  EXPECT_EQ(f.sys.sys_status(t0), (SysStatus{"Loading…", DIM}));
  EXPECT_FALSE(f.sys.refresh_enabled());
  f.answer(Json{{"interfaces", Json::array()}});
  // One view still without data.
  EXPECT_EQ(f.sys.sys_status(t0).text, "Loading…");
  f.host.fake.advance(20);
  f.answer(Json::object());
  EXPECT_TRUE(f.sys.refresh_enabled());
  // The older of the two answers.
  EXPECT_EQ(f.sys.sys_status(t0 + 32), (SysStatus{"Updated 32s ago", DIM}));
  f.sys.section_refresh();
  EXPECT_EQ(f.sys.sys_status(t0 + 32).text, "Refreshing…");
  // A refresh that fails keeps the data and shows the error instead of the age.
  f.answer(Json{{"success", false}, {"error", std::string(70, 'x')}});
  f.answer(Json::object());
  EXPECT_TRUE(f.sys.views["network"].data.has_value());
  EXPECT_EQ(f.sys.sys_status(t0 + 32), (SysStatus{std::string(63, 'x') + "…", SOFT_RED}));

  // The waiting texts of Updates and Storage, and the Logs line follows the journal only.
  f.sys.section = "Updates";
  f.sys.sys_load("updates");
  EXPECT_EQ(f.sys.sys_status().text, "Checking for updates…");
  f.sys.section = "Storage";
  f.sys.sys_load("storage");
  EXPECT_EQ(f.sys.sys_status().text, "Measuring disks and folders…");
  f.sys.section = "Logs";
  f.sys.sys_load("services");
  EXPECT_EQ(f.sys.sys_status().text, "");
  EXPECT_EQ(section_keys("Logs"), std::vector<std::string>{"journal"});
  EXPECT_EQ(section_keys("Services & jobs"), (std::vector<std::string>{"services", "timers"}));
}

TEST(SystemFrame, TheNetworkIsReadAgainEvery15SecondsWhileItsSectionShows) {
  SystemFixture f(false);
  f.sys.section = "Network & security";
  f.set_online(true);
  f.answer(Json::object());
  f.answer(Json::object());
  f.host.fake.advance(14.5);
  f.sys.tick();
  EXPECT_TRUE(f.sent.empty());
  f.host.fake.advance(0.5);
  f.sys.tick();
  ASSERT_EQ(f.names(), std::vector<std::string>{"network"});
  // A slow answer: no second read while it is out; the count starts from the request.
  f.host.fake.advance(20);
  f.sys.tick();
  EXPECT_EQ(f.sent.size(), 1u);
  f.answer(Json::object());
  f.sys.tick();
  EXPECT_EQ(f.sent.size(), 1u);
  f.answer(Json::object());
  // Another section, another tab or a hidden page: no re-read.
  f.host.fake.advance(30);
  f.sys.section = "Storage";
  f.sys.tick();
  f.sys.section = "Network & security";
  f.server.tab = "Overview";
  f.sys.tick();
  f.server.tab = "System";
  f.server.visible = false;
  f.sys.tick();
  EXPECT_TRUE(f.sent.empty());
  f.server.visible = true;
  f.sys.tick();
  EXPECT_EQ(f.names(), std::vector<std::string>{"network"});
}

}  // namespace
}  // namespace pelbo
