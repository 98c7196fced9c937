#include <gtest/gtest.h>

#include <filesystem>

#include "dotenv.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::read_text;
using pelbo::testing::TempDir;

namespace {
std::map<std::string, std::string> read_map(const std::string& text,
                                            std::map<std::string, std::string> env = {}) {
  TempDir dir;
  auto p = dir.write(".env", text);
  auto pairs = dotenv::read(
      p,
      [&](const std::string& k) -> std::optional<std::string> {
        auto it = env.find(k);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      false);
  std::map<std::string, std::string> out;
  for (auto& [k, v] : *pairs) out[k] = v;
  return out;
}
}  // namespace

TEST(Dotenv, ReadsTheCommonForms) {
  auto m = read_map(
      "# comment\n"
      "\n"
      "PLAIN=value with spaces  # trailing comment\n"
      "export EXPORTED=yes\n"
      "SINGLE='it\\'s ${NOT_EXPANDED}'\n"
      "DOUBLE=\"line\\nbreak\"\n"
      "HASH=a#b\n"
      "EMPTY=\n"
      "BARE\n"
      "  SPACED = around \r\n"
      "MULTI=\"one\ntwo\"\n"
      "REF=${PLAIN}/x\n"
      "DEFAULTED=${MISSING:-fallback}\n"
      "FROM_ENV=${HOME_DIR}\n"
      "not a line\n"
      "AFTER=ok\n",
      {{"HOME_DIR", "/h"}});
  EXPECT_EQ(m["PLAIN"], "value with spaces");
  EXPECT_EQ(m["EXPORTED"], "yes");
  EXPECT_EQ(m["SINGLE"], "it's ${NOT_EXPANDED}");
  EXPECT_EQ(m["DOUBLE"], "line\nbreak");
  EXPECT_EQ(m["HASH"], "a#b");
  EXPECT_EQ(m["EMPTY"], "");
  EXPECT_FALSE(m.count("BARE"));
  EXPECT_EQ(m["SPACED"], "around");
  EXPECT_EQ(m["MULTI"], "one\ntwo");
  EXPECT_EQ(m["REF"], "value with spaces/x");
  EXPECT_EQ(m["DEFAULTED"], "fallback");
  EXPECT_EQ(m["FROM_ENV"], "/h");
  EXPECT_EQ(m["AFTER"], "ok");
}

TEST(Dotenv, UnclosedQuoteSpoilsOnlyItsLine) {
  auto m = read_map("A=\"never closed\nB=2\n");
  EXPECT_FALSE(m.count("A"));
  EXPECT_EQ(m["B"], "2");
}

TEST(Dotenv, SetKeyReplacesInPlaceAppendsAndRoundTrips) {
  TempDir dir;
  auto p = dir.write(".env", "# keep me\nPELBO_REMOTE_TOKEN=old\nOTHER=1\nPELBO_REMOTE_TOKEN=dup\n");
  ASSERT_EQ(dotenv::set_key(p, "PELBO_REMOTE_TOKEN", "new'tok\\en"), "");
  EXPECT_EQ(read_text(p), "# keep me\nPELBO_REMOTE_TOKEN='new\\'tok\\\\en'\nOTHER=1\n");
  ASSERT_EQ(dotenv::set_key(p, "ADDED", "x y"), "");
  auto m = read_map(read_text(p));
  EXPECT_EQ(m["PELBO_REMOTE_TOKEN"], "new'tok\\en");
  EXPECT_EQ(m["ADDED"], "x y");
  ASSERT_EQ(dotenv::unset_key(p, "OTHER"), "");
  EXPECT_FALSE(read_map(read_text(p)).count("OTHER"));
}

// A quote that never closes would swallow the new line, or the lines after
// it: such a file is left as it is, with a sentence saying so.
TEST(Dotenv, SetKeyLeavesAFileItCannotChangeCleanly) {
  TempDir dir;
  for (const std::string text : {"A='never closed\nB=2\n", "A=\"never closed\nB=2\n"}) {
    auto p = dir.write(".env", text);
    const std::string value = text[2] == '\'' ? "key" : "with \" quote";
    EXPECT_NE(dotenv::set_key(p, "PELBO_REMOTE_TOKEN", value).find("left it as it is"), std::string::npos) << text;
    EXPECT_EQ(read_text(p), text);
  }
  // The same key in a file without the broken line goes in as usual.
  auto p = dir.write(".env", "B=2\n");
  EXPECT_EQ(dotenv::set_key(p, "PELBO_REMOTE_TOKEN", "with \" quote"), "");
  EXPECT_EQ(read_map(read_text(p))["PELBO_REMOTE_TOKEN"], "with \" quote");
}

// The file holds the device key: the user alone may read it (permission
// bits; Windows keeps it to the user through the file's ACL instead).
TEST(Dotenv, SetKeyLeavesTheFileToTheUserAlone) {
  TempDir dir;
  auto p = dir / ".env";
  ASSERT_EQ(dotenv::set_key(p, "PELBO_REMOTE_TOKEN", "tok"), "");
  EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Dotenv, SetKeyCreatesAMissingFile) {
  TempDir dir;
  auto p = dir / "sub/.env";
  ASSERT_EQ(dotenv::set_key(p, "K", "v"), "");
  EXPECT_EQ(read_text(p), "K='v'\n");
}

#ifndef _WIN32
// A key rotation never costs the file its other keys: a `.env` that is there
// but can't be read, or can't be written, is left exactly as it was.
TEST(Dotenv, SetKeySkipsAFileItMayNotReadOrWrite) {
  const std::string original = "PELBO_SERVER_URL=wss://mine/ws/devices\nPELBO_REMOTE_TOKEN=old\n";
  using std::filesystem::perms;
  const perms write_only = perms::owner_write | perms::group_write | perms::others_write;
  const perms read_only = perms::owner_read | perms::group_read | perms::others_read;
  for (perms mode : {write_only, read_only}) {
    TempDir dir;
    auto folder = dir / "env";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);  // the folder itself is open
    auto p = dir.write("env/.env", original);
    std::filesystem::permissions(p, mode);
    std::string error;
    {
      pelbo::testing::AsOrdinaryUser user;
      error = dotenv::set_key(p, "PELBO_REMOTE_TOKEN", "new-key-0123456789abcdef");
    }
    EXPECT_NE(error, "") << int(mode);
    std::filesystem::permissions(p, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    EXPECT_EQ(read_text(p), original) << int(mode);
    EXPECT_EQ(std::filesystem::status(p).permissions(), mode | std::filesystem::perms::owner_read) << int(mode);
  }
}
#endif
