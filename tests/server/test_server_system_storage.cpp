// The Storage section's texts and clean-ups, without the toolkit.
#include <gtest/gtest.h>

#include "app_window/server/server_system_storage.h"
#include "server/system_fixture.h"

namespace pelbo {
namespace {

using testing::SystemFixture;

TEST(SystemStorage, SizesLabelsAndMeters) {
  EXPECT_EQ(cleanable_text(0.004), (std::pair<std::string, bool>{"Nothing to clean", false}));
  EXPECT_EQ(cleanable_text(0.005), (std::pair<std::string, bool>{"5 MB", true}));
  EXPECT_EQ(cleanable_text("  1.2GB   reclaimable \n(40%) "), (std::pair<std::string, bool>{"1.2GB reclaimable (40%)", true}));
  EXPECT_EQ(cleanable_text(std::string(100, 'x')).first, std::string(89, 'x') + "…");
  EXPECT_EQ(cleanable_text(""), (std::pair<std::string, bool>{"Not available", false}));
  EXPECT_EQ(cleanable_text(Json()), (std::pair<std::string, bool>{"Not available", false}));

  // The defaults keep their order; the agent relabels trash and adds keys after them.
  const Json data = {{"cleanable", {{"snap", 1}, {"trash", 2}, {"zz", 0}, {"journal", 0.5}, {"tmp", 1}}},
                     {"cleanable_labels", {{"tmp", "Temporary files"}, {"trash", "Bin"}}}};
  EXPECT_EQ(cleanup_keys(data), (std::vector<std::string>{"journal", "trash", "tmp", "snap", "zz"}));
  EXPECT_EQ(cleanup_label(data, "trash"), "Bin");
  EXPECT_EQ(cleanup_label(data, "snap"), "snap");
  EXPECT_EQ(cleanup_warning("snap"), "Cleans up snap on the server.");

  bool none = false;
  const Json disks = {{"mounts", Json::array({Json{{"mount", "/"}, {"device", "/dev/x"}, {"fs", "xfs"}, {"pct", 85},
                                                   {"used_gb", 85}, {"total_gb", 100}, {"free_gb", 15}},
                                              Json{{"pct", 90}}, 3})},
                      {"swap", {{"total_gb", 2}, {"used_gb", 1}, {"pct", 50}}}};
  const auto m = storage_meters(disks, none);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].sub, "/dev/x · xfs");
  EXPECT_EQ(m[0].color, AMBER);
  EXPECT_EQ(m[0].percent_color, AMBER);
  EXPECT_EQ(m[1].title, "?");
  EXPECT_EQ(m[1].color, RED);
  EXPECT_EQ(m[2].title, "Swap");
  EXPECT_EQ(m[2].color, AMBER);
  EXPECT_FALSE(none);
  EXPECT_TRUE(storage_meters(Json{{"swap", {{"used_gb", 0}}}}, none).empty());
  EXPECT_TRUE(none);
  const auto rows = biggest_rows(Json{{"biggest", Json::array({Json{{"path", "/var"}, {"gb", 4}},
                                                               Json{{"gb", 9}}, Json{{"path", "/opt"}, {"gb", 1}}})}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(std::get<1>(rows[0]), 1.0);
  EXPECT_DOUBLE_EQ(std::get<1>(rows[1]), 0.25);
}

TEST(SystemStorage, CleanUpsRunSideBySideAndReadTheViewAgain) {
  SystemFixture f(false);
  StorageModel storage(f.sys);
  f.sys.section = "Storage";
  f.set_online(true);
  f.answer(Json{{"cleanable", {{"trash", 1}, {"docker", 2}}}, {"cleanable_labels", {{"trash", "Bin"}}}});
  storage.clean("trash");
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_EQ(f.host.questions[0].heading, "Clean up: Bin?");
  EXPECT_TRUE(f.host.questions[0].danger);
  f.host.questions[0].yes();
  storage.clean("docker");
  f.host.questions[1].yes();
  EXPECT_EQ(storage.cleaning, (std::set<std::string>{"docker", "trash"}));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"cleanup", "cleanup"}));
  f.answer(Json::object());
  EXPECT_EQ(f.host.toasts.back(), "success|Clean up|Cleaned up: Bin.");
  EXPECT_EQ(storage.cleaning, std::set<std::string>{"docker"});
  // The second answer finds the read already out and starts none.
  f.answer(Json{{"success", false}});
  EXPECT_EQ(f.host.toasts.back(), "error|Clean up|Cleanup of Unused Docker images, stopped containers and build cache failed.");
  EXPECT_EQ(f.names(), std::vector<std::string>{"storage"});
  EXPECT_EQ(f.host.logs.back(), "[-] Server cleanup docker: Cleanup of Unused Docker images, stopped containers and build cache failed.");
}

}  // namespace
}  // namespace pelbo
