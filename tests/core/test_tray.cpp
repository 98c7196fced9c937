// The tray icon's texts, menu, status changes and Start with Windows switch,
// over a recording backend and a recording dispatcher.
#include "tray.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "support/fake_tray.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::testing;

namespace {

struct TipCase {
  const char* state;
  std::optional<long long> latency;
  std::string hub;
  std::string want;
};

TEST(TrayTexts, Tooltip) {
  const TipCase cases[] = {
      {"online", 38, "hub.example", "Pelbo PC — Online · 38 ms\nhub.example"},
      {"online", std::nullopt, "hub.example", "Pelbo PC — Online\nhub.example"},
      {"connecting", std::nullopt, "", "Pelbo PC — Connecting…"},
      {"offline", 12, "h", "Pelbo PC — Offline\nh"},  // a latency only counts when online
      {"stopped", std::nullopt, "", "Pelbo PC — Stopped"},
      {"signed out", std::nullopt, "", "Pelbo PC — Signed Out"},
  };
  for (const auto& c : cases) EXPECT_EQ(tooltip(c.state, c.latency, c.hub), c.want) << c.state;
}

TEST(TrayTexts, TooltipIsCutToTheLimitInCharacters) {
  std::string hub(200, 'h');
  EXPECT_EQ(utf8::length(tooltip("online", 38, hub)), TIP_LIMIT);
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "ü";
  std::string tip = tooltip("online", std::nullopt, wide);
  EXPECT_EQ(utf8::length(tip), TIP_LIMIT);
  EXPECT_TRUE(utf8::is_valid(tip));
}

TEST(TrayTexts, MenuHeader) {
  EXPECT_EQ(menu_header("online", "hub.example"), "Online · hub.example");
  EXPECT_EQ(menu_header("connecting", ""), "Connecting to the hub…");
  EXPECT_EQ(menu_header("connecting", "hub.example"), "Connecting to hub.example…");
  EXPECT_EQ(menu_header("stopped", "x"), "Stopped · another Pelbo took over");
  EXPECT_EQ(menu_header("unauthorized", "x"), "Offline · retrying automatically");
}

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
#ifdef _WIN32
    // Windows keeps the entry in the registry, not under HOME: each test
    // starts without one, and leaves none behind.
    autostart::disable();
#endif
    for (const char* name : {"open", "dashboard", "call", "ring_phone", "reconnect", "quit", "toggle_voice",
                             "toggle_mic", "talk", "train_voice", "pair", "guide", "extension", "sign_out"})
      actions_.actions[name] = [this, name = std::string(name)] { ran_.push_back(name); };
    actions_.autostart_changed = [this](const autostart::AutostartResult& r) { results_.push_back(r); };
    actions_.predicates["voice_enabled"] = [this] { return voice_.load(); };
    actions_.predicates["mic_muted"] = [] () -> bool { throw std::runtime_error("gone"); };
  }

#ifdef _WIN32
  void TearDown() override { autostart::disable(); }
#endif

  std::unique_ptr<TrayIcon> make(std::string hub = "hub.example") {
    return std::make_unique<TrayIcon>(
        [this](std::function<void()> fn) { posted_.push_back(std::move(fn)); }, actions_, std::move(hub),
        [log = log_] { return std::make_unique<FakeTray>(log); });
  }
  // Runs what was posted, as the UI thread would.
  void pump() {
    auto calls = std::exchange(posted_, {});
    for (auto& fn : calls) fn();
  }
  // A copy: the menus the log hands out are copies themselves.
  static platform::TrayMenuItem item(const platform::TrayMenu& menu, const std::string& text) {
    for (const auto& i : menu)
      if (i.text == text) return i;
    throw std::runtime_error("no item " + text);
  }

  TempDir home_;
  ScopedEnv env_;
  std::shared_ptr<FakeTrayLog> log_ = std::make_shared<FakeTrayLog>();
  TrayActions actions_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> ran_;
  std::vector<autostart::AutostartResult> results_;
  std::atomic<bool> voice_{false};
};

TEST_F(TrayIconTest, MenuLayout) {
  auto icon = make();
  platform::TrayMenu menu = icon->build_menu();
  std::vector<std::string> texts;
  for (const auto& i : menu) texts.push_back(i.separator ? "—" : i.text);
  const std::vector<std::string> want = {"Connecting to hub.example…",
                                         "—",
                                         "Open Pelbo",
                                         "Web dashboard",
                                         "Voice call",
                                         "Ring my phone",
                                         "—",
                                         "Talk to Pelbo now",
                                         "\"Hey Pelbo\" (wake word)",
                                         "Mute microphone",
                                         "Train \"Hey Pelbo\" on my voice",
                                         "—",
                                         "Link / Pair this PC with Pelbo Account",
                                         "Sign Out / Disconnect from Hub",
                                         "Reconnect to hub",
                                         "Start with Windows",
                                         "Getting started guide",
                                         "Browser extension (meetings)",
                                         "—",
                                         "Quit Pelbo"};
  EXPECT_EQ(texts, want);
  EXPECT_FALSE(menu[0].enabled);
  int defaults = 0;
  for (const auto& i : menu) {
    if (&i != &menu[0] && !i.separator) {
      EXPECT_TRUE(i.enabled) << i.text;
    }
    defaults += i.is_default;
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(item(menu, "Open Pelbo").is_default);
  EXPECT_TRUE(item(menu, "Start with Windows").checkable);
}

TEST_F(TrayIconTest, ChoicesAreDispatchedNeverRunOnTheTrayThread) {
  actions_.actions.erase("call");  // a missing action does nothing
  auto icon = make();
  platform::TrayMenu menu = icon->build_menu();
  for (const char* text : {"Open Pelbo", "Web dashboard", "Voice call", "Quit Pelbo", "Talk to Pelbo now"})
    item(menu, text).on_choice();
  EXPECT_TRUE(ran_.empty());
  pump();
  EXPECT_EQ(ran_, (std::vector<std::string>{"open", "dashboard", "quit", "talk"}));
}

TEST_F(TrayIconTest, CheckMarksFollowThePredicatesAfterRefresh) {
  auto icon = make();
  ASSERT_TRUE(icon->start());
  EXPECT_FALSE(item(log_->menu(), "\"Hey Pelbo\" (wake word)").checked);
  voice_ = true;
  log_->take_calls();
  icon->refresh();
  EXPECT_EQ(log_->take_calls(), std::vector<std::string>{"menu"});
  EXPECT_TRUE(item(log_->menu(), "\"Hey Pelbo\" (wake word)").checked);
  EXPECT_FALSE(item(log_->menu(), "Mute microphone").checked);  // a predicate that throws: no tick
}

TEST_F(TrayIconTest, StartShowsTheConnectingIconOnce) {
  auto icon = make();
  EXPECT_FALSE(icon->running());
  ASSERT_TRUE(icon->start());
  EXPECT_TRUE(icon->running());
  EXPECT_EQ(log_->content.id, "ZavirOV");
  EXPECT_EQ(log_->content.tooltip, "Pelbo PC — Connecting…\nhub.example");
  ASSERT_FALSE(log_->content.image.empty());
  const auto& big = log_->content.image.back();
  EXPECT_EQ(big.size, 64);
  EXPECT_EQ(big.rgba.size(), size_t(64 * 64 * 4));
  EXPECT_TRUE(icon->start());  // made already: nothing more
  EXPECT_TRUE(log_->take_calls().empty());
}

TEST_F(TrayIconTest, WithoutATrayNothingRuns) {
  log_->available = false;
  auto icon = make();
  EXPECT_FALSE(icon->available());
  EXPECT_FALSE(icon->start());
  EXPECT_FALSE(icon->running());
  EXPECT_FALSE(log_->started);
  icon->set_status("online", 5);
  icon->stop();
  EXPECT_TRUE(log_->take_calls().empty());
}

TEST_F(TrayIconTest, StatusChangesOnlyWhatChanged) {
  auto icon = make();
  icon->set_status("online", 38);  // before start: nothing
  EXPECT_EQ(icon->state(), "connecting");
  ASSERT_TRUE(icon->start());
  platform::TrayImage connecting = log_->content.image;

  icon->set_status("unauthorized");
  EXPECT_EQ(log_->take_calls(), (std::vector<std::string>{"image", "tooltip", "menu"}));
  EXPECT_EQ(icon->state(), "offline");
  EXPECT_EQ(log_->content.tooltip, "Pelbo PC — Offline\nhub.example");
  EXPECT_EQ(log_->menu()[0].text, "Offline · retrying automatically");
  EXPECT_NE(log_->content.image.back().rgba, connecting.back().rgba);

  icon->set_status("unauthorized");
  icon->set_status("offline");
  EXPECT_TRUE(log_->take_calls().empty());

  icon->set_status("online", 38);
  EXPECT_EQ(log_->take_calls(), (std::vector<std::string>{"image", "tooltip", "menu"}));
  icon->set_status("online", 38);
  EXPECT_TRUE(log_->take_calls().empty());
  icon->set_status("online", 41);  // a new latency: the tooltip only
  EXPECT_EQ(log_->take_calls(), std::vector<std::string>{"tooltip"});
  icon->set_status("stopped");  // the offline picture, new texts
  EXPECT_EQ(log_->take_calls(), (std::vector<std::string>{"image", "tooltip", "menu"}));
}

TEST_F(TrayIconTest, StopIsHarmlessTwiceAndBeforeStart) {
  auto icon = make();
  icon->stop();
  EXPECT_TRUE(log_->take_calls().empty());
  ASSERT_TRUE(icon->start());
  icon->stop();
  icon->stop();
  EXPECT_FALSE(icon->running());
}

TEST_F(TrayIconTest, StartWithWindowsSwitchesTheEntryAndReportsIt) {
  auto icon = make();
  ASSERT_TRUE(icon->start());
  EXPECT_FALSE(item(log_->menu(), "Start with Windows").checked);

  item(log_->menu(), "Start with Windows").on_choice();  // on the tray thread: the entry changes now
  EXPECT_TRUE(autostart::is_enabled());
  EXPECT_TRUE(icon->autostart_flag());
  EXPECT_TRUE(item(log_->menu(), "Start with Windows").checked);
  EXPECT_TRUE(results_.empty());
  pump();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].success);
  EXPECT_TRUE(results_[0].enabled);

  item(log_->menu(), "Start with Windows").on_choice();
  pump();
  EXPECT_FALSE(autostart::is_enabled());
  EXPECT_FALSE(item(log_->menu(), "Start with Windows").checked);
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_TRUE(results_[1].success);
  EXPECT_FALSE(results_[1].enabled);
}

TEST_F(TrayIconTest, AChangeMadeOutsideIsPickedUp) {
  auto icon = make();
  ASSERT_TRUE(icon->start());
  log_->take_calls();
  icon->refresh_autostart();
  EXPECT_TRUE(log_->take_calls().empty());  // unchanged: no redraw
  ASSERT_TRUE(autostart::enable().success);
  icon->refresh_autostart();
  EXPECT_EQ(log_->take_calls(), std::vector<std::string>{"menu"});
  EXPECT_TRUE(item(log_->menu(), "Start with Windows").checked);
}

}  // namespace
