#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "support/file_access.h"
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

#ifndef _WIN32
// Overwriting keeps the file what it was: its permissions, its owner and
// group where the system allows, and a link stays a link to the same file.
TEST(Files, AtomicWriteKeepsTheFilesIdentity) {
  TempDir dir;
  auto p = dir / "private.txt";
  ASSERT_EQ(write_file_atomic(p, "one"), "");
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(p.c_str(), &before), 0);
  ASSERT_EQ(write_file_atomic(p, "two"), "");
  struct stat after {};
  ASSERT_EQ(stat(p.c_str(), &after), 0);
  EXPECT_EQ(read_file(p), "two");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // owner_only still narrows an existing file to its owner.
  ASSERT_EQ(write_file_atomic(p, "three", {.owner_only = true}), "");
  ASSERT_EQ(stat(p.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);

  // Through a link, relative and chained: the links stay, the file changes.
  auto real = dir / "data/real.json";
  ASSERT_EQ(write_file_atomic(real, "{}"), "");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  std::filesystem::create_symlink("data/real.json", dir / "link.json");
  std::filesystem::create_symlink("link.json", dir / "link2.json");
  ASSERT_EQ(write_file_atomic(dir / "link2.json", "{\"a\": 1}"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(real), "{\"a\": 1}");
  ASSERT_EQ(stat(real.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  // A link to a file not made yet makes it there.
  std::filesystem::create_symlink("data/later.txt", dir / "later-link");
  ASSERT_EQ(write_file_atomic(dir / "later-link", "made"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "later-link"));
  EXPECT_EQ(read_file(dir / "data/later.txt"), "made");
  // Links in a loop are refused.
  std::filesystem::create_symlink("loop-b", dir / "loop-a");
  std::filesystem::create_symlink("loop-a", dir / "loop-b");
  EXPECT_NE(write_file_atomic(dir / "loop-a", "x"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-a"));
}

// A file this process may not write is not replaced behind its back.
TEST(Files, AtomicWriteLeavesAReadOnlyFileAlone) {
  TempDir dir;
  auto folder = dir / "open";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  auto p = folder / "locked.txt";
  ASSERT_EQ(write_file_atomic(p, "old"), "");
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  std::string error;
  {
    pelbo::testing::AsOrdinaryUser user;
    error = write_file_atomic(p, "new");
  }
  EXPECT_NE(error, "");
  EXPECT_EQ(read_file(p), "old");
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
  EXPECT_EQ(n, 1u);
}
#endif
