#include <gtest/gtest.h>

#include "base/files.h"
#include "meeting_bridge/scoped_folders.h"
#include "welcome_guide.h"

using namespace pelbo;
namespace guide = pelbo::welcome_guide;

namespace {

std::filesystem::path first_run(const pelbo::testing::ScopedDataFolder& data) { return data.dir / "data" / "first_run.json"; }

}  // namespace

TEST(WelcomeGuide, SeenIsReadOnlyFromAnObjectAndOtherKeysSurviveMarking) {
  struct Case {
    const char* file;  // nullptr: no file
    bool shows;
    const char* after_marking;
  };
  const Case cases[] = {
      {nullptr, true, R"({"guide_seen": true})"},
      {"[1, 2]", true, R"({"guide_seen": true})"},
      {"not json", true, R"({"guide_seen": true})"},
      {R"({"guide_seen": false, "theme": "dark"})", true, R"({"guide_seen": true, "theme": "dark"})"},
      {R"({"guide_seen": "yes"})", true, R"({"guide_seen": true})"},
      {R"({"count": 3, "guide_seen": true, "list": [1, "a, b"]})", false,
       R"({"count": 3, "guide_seen": true, "list": [1, "a, b"]})"},
  };
  for (const Case& c : cases) {
    pelbo::testing::ScopedDataFolder data;
    if (c.file) data.dir.write("data/first_run.json", c.file);
    EXPECT_EQ(guide::should_show(), c.shows) << (c.file ? c.file : "(none)");
    guide::mark_seen();
    EXPECT_EQ(read_file(first_run(data)).value_or(""), c.after_marking) << (c.file ? c.file : "(none)");
    EXPECT_FALSE(guide::should_show());
  }
}

TEST(WelcomeGuide, StartupLineFollowsTheRunEntry) {
  autostart::AutostartStatus on, off, switched_off;
  on.enabled = true;
  on.switched_off_in_startup_apps = true;  // enabled wins
  switched_off.switched_off_in_startup_apps = true;
  EXPECT_EQ(guide::startup_summary(on).text, "Pelbo is in your Windows startup list.");
  EXPECT_TRUE(guide::startup_summary(on).good);
  EXPECT_EQ(guide::startup_summary(switched_off).text,
            "Pelbo is in the startup list but switched off in Task Manager > Startup apps.");
  EXPECT_FALSE(guide::startup_summary(switched_off).good);
  EXPECT_EQ(guide::startup_summary(off).text, "Pelbo is not in your Windows startup list yet.");
  EXPECT_FALSE(guide::startup_summary(off).good);
}

TEST(WelcomeGuide, AFailedWriteLeavesItUnseen) {
  pelbo::testing::ScopedDataFolder data;
  data.dir.write("data", "a file where the data folder should be");
  guide::mark_seen();  // no throw, nothing written
  EXPECT_TRUE(guide::should_show());
}
