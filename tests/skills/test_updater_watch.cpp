#include "skills/updater_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "base/paths.h"
#include "config.h"
#include "prefs.h"
#include "skills/updater_hub.h"
#include "skills/updater_skill.h"
#include "support/scoped_setting.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::ScopedSetting;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;

namespace {

// A clock whose sleeps last until the test moves time past their end.
class GatedClock final : public Clock, public Sleeper {
 public:
  double monotonic() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  double wall() const override { return 1.7e9 + monotonic(); }
  bool sleep_for(double seconds, std::stop_token) override {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(seconds);
    wake_at_ = now_ + seconds;
    sleeping_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= wake_at_; });
    sleeping_ = false;
    return true;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
    changed_.notify_all();
  }
  // Waits (real time) until the sleeper waits for a time still ahead, or
  // the watcher has ended.
  bool settle() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return (sleeping_ && wake_at_ > now_) || !watcher_alive(); });
  }
  double longest_sleep() const {
    std::lock_guard lock(mutex_);
    double most = 0;
    for (double s : sleeps_) most = std::max(most, s);
    return most;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  double now_ = 0;
  double wake_at_ = 0;
  bool sleeping_ = false;
  std::vector<double> sleeps_;
};

struct Notices {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  void add(const std::string& t, const std::string& m) {
    std::lock_guard lock(mutex);
    seen.emplace_back(t, m);
  }
  std::vector<std::pair<std::string, std::string>> all() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

// A hub that offers `version`, a data folder, and checks switched on for a
// source-tree run (which cannot install itself).
struct WatchFixture {
  TempDir dir;
  TestHub hub;
  std::mutex mutex;
  std::string offered = "3.4.0";
  ProgramPaths saved = program_paths();
  ScopedSetting version{"PELBO_PC_VERSION", "3.3.0"};
  ScopedSetting checks{"PELBO_UPDATE_CHECK", "on"};
  GatedClock clock;
  std::atomic<bool> running{true};
  Notices notices;
  std::atomic<int> applied{0};

  WatchFixture() {
    ProgramPaths paths = saved;
    paths.data_dir = dir.path();
    paths.packaged = false;
    set_program_paths(paths);
    hub.set_rest_handler([this](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      RestAnswer a;
      a.body = Json{{"success", true}, {"version", offered}}.dump();
      return a;
    });
    set_apply_handler([this](const Json&) {
      ++applied;
      return Json{{"success", true}};
    });
  }
  ~WatchFixture() {
    stop();
    set_apply_handler({});
    set_hub_source({});
    set_program_paths(saved);
  }
  void offer(const std::string& v) {
    std::lock_guard lock(mutex);
    offered = v;
  }
  bool start() {
    WatcherTiming timing;
    timing.clock = &clock;
    timing.sleeper = &clock;
    return start_background_checks([this](const std::string& t, const std::string& m) { notices.add(t, m); },
                                   [this] { return std::pair<std::string, std::string>(hub.http_url(), "key"); },
                                   [this] { return running.load(); }, [](const std::string&) {}, timing);
  }
  void step(double seconds) {
    clock.advance(seconds);
    ASSERT_TRUE(clock.settle());
  }
  // Ends the watcher: it must be gone within one second of the engine stopping.
  void stop() {
    if (!watcher_alive()) return;
    running = false;
    clock.advance(1);
    for (int i = 0; i < 1000 && watcher_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(watcher_alive());
  }
  size_t checks_made() { return hub.requests().size(); }
};

const std::pair<std::string, std::string> AVAILABLE_340 = {
    "Pelbo update available", "Pelbo PC 3.4.0 is ready (this PC has 3.3.0). Ask Pelbo to update the PC app to install it."};

}  // namespace

TEST(UpdateWatcher, ChecksOnScheduleAndTellsOncePerVersion) {
  WatchFixture f;
  prefs::set("auto_update", true);  // wanted, but a source-tree run can't install itself
  ASSERT_TRUE(f.start());
  ASSERT_TRUE(f.start());  // a second start only refreshes the registrations
  ASSERT_TRUE(f.clock.settle());
  f.step(89);
  EXPECT_EQ(f.checks_made(), 0u);
  f.step(1);
  EXPECT_EQ(f.checks_made(), 1u);
  EXPECT_EQ(f.notices.all(), (std::vector{AVAILABLE_340}));
  EXPECT_EQ(f.applied, 0);
  Json state = _read_json(STATE_FILE(), Json());
  EXPECT_EQ(state["notified_version"], "3.4.0");
  EXPECT_EQ(state["notified_at"], static_cast<long long>(1.7e9 + 90));

  f.step(CHECK_EVERY_SEC - 1);
  EXPECT_EQ(f.checks_made(), 1u);
  f.step(1);
  EXPECT_EQ(f.checks_made(), 2u);
  EXPECT_EQ(f.notices.all().size(), 1u);  // the same version again: no second notice

  f.offer("v3.5");
  f.step(CHECK_EVERY_SEC);
  EXPECT_EQ(f.checks_made(), 3u);
  auto seen = f.notices.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].second, "Pelbo PC 3.5 is ready (this PC has 3.3.0). Ask Pelbo to update the PC app to install it.");
  EXPECT_EQ(f.applied, 0);
  EXPECT_LE(f.clock.longest_sleep(), 1.0);

  f.stop();
  EXPECT_EQ(f.checks_made(), 3u);
}

TEST(UpdateWatcher, OffSwitchAndPrefs) {
  WatchFixture f;
  {
    ScopedSetting off("PELBO_UPDATE_CHECK", " OFF ");
    EXPECT_FALSE(background_checks_enabled());
    EXPECT_FALSE(f.start());
    EXPECT_FALSE(watcher_alive());
  }
  for (const char* value : {"", "maybe"}) {
    ScopedSetting v("PELBO_UPDATE_CHECK", value);
    EXPECT_FALSE(background_checks_enabled()) << value;  // a source-tree run checks only when asked
  }
  EXPECT_TRUE(background_checks_enabled());
  EXPECT_FALSE(auto_update_wanted());
  prefs::set("auto_update", "true");
  EXPECT_FALSE(auto_update_wanted());
  prefs::set("auto_update", true);
  EXPECT_TRUE(auto_update_wanted());
}

TEST(UpdateWatcher, AResultWrittenAfterTheStartIsReportedOnce) {
  WatchFixture f;
  ASSERT_TRUE(f.start());
  ASSERT_TRUE(f.clock.settle());
  f.step(12);
  _write_json(UPDATES_DIR() / "update_result.json", Json{{"ok", true}, {"version", "3.4.0"}, {"message", "Updated to 3.4.0"}});
  f.offer("3.3.0");  // nothing newer, so the only notice is the result's
  f.step(FIRST_CHECK_DELAY_SEC - 12);
  f.step(CHECK_EVERY_SEC);
  EXPECT_EQ(f.notices.all(), (std::vector<std::pair<std::string, std::string>>{{"Pelbo updated", "Pelbo PC is now version 3.4.0."}}));
  EXPECT_FALSE(std::filesystem::exists(UPDATES_DIR() / "update_result.json"));
  f.stop();

  // One there at the start is reported at once; a failure says what went wrong.
  _write_json(UPDATES_DIR() / "update_result.json", Json{{"ok", false}, {"message", ""}});
  f.running = true;
  ASSERT_TRUE(f.start());
  ASSERT_TRUE(f.clock.settle());
  auto seen = f.notices.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>("Pelbo update failed", "The update didn't work, so the old version is back.")));
  f.step(FIRST_CHECK_DELAY_SEC);
  EXPECT_EQ(f.notices.all().size(), 2u);
}

TEST(UpdateWatcher, AutomaticUpdatesInstallWhenThisCopyCan) {
  WatchFixture f;
  // A packaged copy in a folder of its own.
  f.dir.write("Pelbo PC/ZavirOV.exe", "exe");
  ProgramPaths paths = program_paths();
  paths.packaged = true;
  paths.exe_dir = f.dir / "Pelbo PC";
  set_program_paths(paths);
  set_write_probe([](const std::filesystem::path&) { return true; });
  ASSERT_TRUE(f.start());
  ASSERT_TRUE(f.clock.settle());

  Json asked = check_now(false);  // told not to: the notice instead
  EXPECT_EQ(asked["can_install"], true);
  EXPECT_FALSE(asked.contains("auto_apply"));
  EXPECT_EQ(f.notices.all(), (std::vector{AVAILABLE_340}));

  Json r = check_now(true);
  EXPECT_EQ(f.applied, 1);
  EXPECT_EQ(r["auto_apply"], (Json{{"success", true}}));
  auto seen = f.notices.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>("Updating Pelbo", "Installing Pelbo PC 3.4.0 now. It will restart by itself.")));
  set_write_probe({});
}
