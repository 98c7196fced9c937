#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "prefs.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::read_text;
using pelbo::testing::TempDir;

TEST(Prefs, BadContentGivesTheDefaults) {
  struct Case {
    const char* content;
  } cases[] = {{"[1, 2]"}, {"not json"}, {"\"text\""}, {""}, {"\xFF\xFE"}};
  for (const auto& c : cases) {
    TempDir dir;
    auto file = dir.write("prefs.json", c.content);
    EXPECT_EQ(prefs::load(file), prefs::DEFAULTS()) << c.content;
  }
  TempDir dir;
  EXPECT_EQ(prefs::load(dir / "missing.json"), prefs::DEFAULTS());
  EXPECT_FALSE(prefs::get(dir / "missing.json", "wake_profile"));
  EXPECT_EQ(prefs::get(dir / "missing.json", "hey_pelbo"), Json(true));
}

TEST(Prefs, StoredKeysWinAndDefaultsFillTheRest) {
  TempDir dir;
  auto file = dir.write("prefs.json", R"({"hey_pelbo": false, "wake_profile": {"gain": 2}})");
  Json all = prefs::load(file);
  EXPECT_EQ(all["hey_pelbo"], false);
  EXPECT_EQ(all["mic_muted"], false);
  EXPECT_EQ(all["wake_profile"]["gain"], 2);
}

TEST(Prefs, StoringWritesTheWholeObjectIndentedAndAscii) {
  TempDir dir;
  auto file = dir / "ZavirOV/prefs.json";  // the data folder does not exist yet
  prefs::set(file, "mic_muted", true);
  EXPECT_EQ(read_text(file), "{\n  \"hey_pelbo\": true,\n  \"mic_muted\": true\n}");
  prefs::set(file, "wake_profile", "caf\xC3\xA9");
  EXPECT_NE(read_text(file).find("\"caf\\u00e9\""), std::string::npos);
  EXPECT_EQ(prefs::get(file, "wake_profile"), Json("caf\xC3\xA9"));
}

#ifndef _WIN32
namespace {

// For its lifetime no file of this process may grow past `bytes`, as on a
// full disk: a longer write fails instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit tight = old_;
    tight.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace
#endif

TEST(Prefs, FailedWriteIsIgnoredAndKeepsTheOldFile) {
  TempDir dir;
  auto blocker = dir.write("file", "x");
  EXPECT_NO_THROW(prefs::set(blocker / "prefs.json", "mic_muted", true));  // no folder can be made there
#ifndef _WIN32
  const std::string old_text = R"({"hey_pelbo": false, "wake_profile": "quiet"})";
  auto file = dir.write("prefs.json", old_text);
  {
    FileSizeLimit limit(16);
    EXPECT_NO_THROW(prefs::set(file, "mic_muted", true));
  }
  EXPECT_EQ(read_text(file), old_text);
  EXPECT_EQ(prefs::get(file, "mic_muted"), Json(false));
#endif
}
