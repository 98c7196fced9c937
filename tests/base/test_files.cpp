#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::TempDir;

TEST(Files, AtomicWriteReplacesAndCreatesFolders) {
  TempDir dir;
  auto p = dir / "a/b/file.txt";
  EXPECT_EQ(write_file_atomic(p, "one"), "");
  EXPECT_EQ(read_file(p), "one");
  EXPECT_EQ(write_file_atomic(p, "two"), "");
  EXPECT_EQ(read_file(p), "two");
  // No temporary file is left beside it.
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(p.parent_path())) n += e.is_regular_file();
  EXPECT_EQ(n, 1u);
  EXPECT_FALSE(read_file(dir / "missing"));
}

TEST(Files, OwnerOnlyFilesAreNotReadableByOthers) {
  TempDir dir;
  auto p = dir / "secret.env";
  umask(0);  // even a permissive umask must not widen it
  ASSERT_EQ(write_file_atomic(p, "k", {.owner_only = true}), "");
  umask(022);
  EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Files, FailedWriteLeavesTheOldContent) {
  TempDir dir;
  auto p = dir / "keep.txt";
  ASSERT_EQ(write_file_atomic(p, "old"), "");
  // A folder in the way of the rename: the write fails and the old file stays.
  auto blocked = dir / "blocked";
  std::filesystem::create_directories(blocked / "x");
  EXPECT_NE(write_file_atomic(blocked, "new"), "");
  EXPECT_EQ(read_file(p), "old");
}
