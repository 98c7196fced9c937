#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "version.h"

using namespace pelbo;
using pelbo::testing::TempDir;
using V = std::vector<long long>;

TEST(Version, WhatCountsAsAVersion) {
  struct Case {
    std::string text;
    std::optional<V> parsed;
  } cases[] = {
      {"v4.1.0", V{4, 1, 0}},  {"4.1", V{4, 1, 0}},      {"4.1.0-beta", V{4, 1, 0}}, {"4", V{4, 0, 0}},
      {" 3.3.0.1 ", V{3, 3, 0, 1}}, {"1.2.3+build.7", V{1, 2, 3}}, {"V4.1", std::nullopt},
      {"4.1.0.0.0", std::nullopt}, {"4.x", std::nullopt}, {"", std::nullopt}, {"4.1.0 beta", std::nullopt},
      {"4.1.0-be ta", std::nullopt}, {"nine", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version::parse_version(c.text), c.parsed) << c.text;
  EXPECT_EQ(version::parse_version_value(Json()), std::nullopt);
  EXPECT_EQ(version::parse_version_value(Json(4.5)), (V{4, 5, 0}));
}

TEST(Version, Comparing) {
  struct Case {
    const char* latest;
    const char* current;
    bool newer;
  } cases[] = {
      {"3.3.0.1", "3.3", true}, {"3.3", "3.3.0", false}, {"4.0.0", "4.0.0-beta", false},
      {"garbage", "1.0", false}, {"1.0", "garbage", false}, {"v3.10.0", "3.9.9", true}, {"3.3.1", "3.3.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version::is_newer(c.latest, c.current), c.newer) << c.latest;
}

TEST(Version, InstalledVersion) {
  TempDir dir;
  EXPECT_EQ(version::current_version(std::nullopt, dir.path()), "3.3.0");
  EXPECT_EQ(version::current_version("v9.0", dir.path()), "9.0");
  dir.write("version.txt", "\n v3.4.1 \nmore text\n");
  EXPECT_EQ(version::current_version("nine", dir.path()), "3.4.1");
  EXPECT_EQ(version::current_version(std::nullopt, dir.path()), "3.4.1");
  dir.write("version.txt", "4.1.0-beta");
  EXPECT_EQ(version::current_version(std::nullopt, dir.path()), "4.1.0-beta");
  dir.write("version.txt", "3.9.0\n\xFF\xFE not text");
  EXPECT_EQ(version::current_version(std::nullopt, dir.path()), "3.3.0");
}
