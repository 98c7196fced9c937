// The real window with its engine on the test hub, for the window's tests
// and the pages' scenes: a temporary home and data folder, the pages the
// test chooses (recording pages by default), toasts written down, and a PNG
// of the window grabbed from the X display.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/app.h"
#include "app_window/page.h"
#include "base/paths.h"
#include "support/fake_clock.h"
#include "support/fake_tray.h"
#include "support/manual_clock.h"
#include "support/manual_ui_timer.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo::testing {

// A page that writes down every call the window makes on it.
class RecordingPage : public BasePage {
 public:
  using BasePage::BasePage;
  std::vector<std::string> calls;
  void build() override;
  void on_show() override;
  void on_hide() override;
  void seed_history(const Json& history, std::optional<double> server_time) override;
  void update_telemetry(const Json& record) override;
  void enable_brightness(std::optional<int> level) override;
  void sync() override;
  void upsert(const Json& record) override;
  void on_device(const Json& device) override;
  void tick() override;
  void update_specs() override;
  void append(const std::string& time, const std::string& line) override;
  void sync_device() override;
  void focus_input() override;
  // Written down with whether the engine still ran at the time.
  void term_disconnect(bool quiet) override;
};

// The ten page keys with recording pages.
std::vector<PageRow> recording_pages();

struct Toasted {
  std::string title, message, query, kind;
  double duration = 0;
};

struct AppFixtureOptions {
  std::vector<PageRow> pages = recording_pages();
  bool engine = true;       // the engine on the test hub
  bool record_toasts = true;  // false: the real toast windows
  Sleeper* sleeper = nullptr;  // the engine's restart pause; none: the fixture's fake clock
  std::function<void(EngineOptions&)> adjust_engine;
  std::function<void(EngineServices&)> adjust_services;
  std::function<void(AppOptions&)> adjust_app;  // last word on the window's options
  // Where the outage check tries the internet: none (so never the real
  // internet) unless a test points it at loopback.
  std::vector<ProbeEndpoint> probe_endpoints;
  // The window's timers (the pump, the tick, start-up's reads, the toasts)
  // on the fixture's fake clock, moved on by `timers.advance`; false: the
  // toolkit's own.
  bool manual_timers = false;
  // The tray icon: a recording backend (see `tray_log`), with a
  // notification area unless told otherwise.
  bool tray_available = true;
  // The data folder is the temporary home; the guide counts as seen there
  // unless told otherwise.
  bool guide_seen = true;
  // The test hub: plain, or over TLS with its own CA (which the engine trusts).
  HubOptions hub;
};

class AppFixture {
 public:
  AppFixture(tk::Interp& tk, AppFixtureOptions options = {});
  ~AppFixture();

  tk::Interp& tk;
  TempDir home;
  ProgramPaths saved_paths;
  ScopedEnv env;
  TestHub hub;
  FakeClock clock;          // the window's clock and the restart sleeper
  ManualClock engine_clock;  // the engine's clock and timers
  ManualUiTimer timers{clock};  // the window's timers when asked for
  std::vector<Toasted> toasts;
  // Engine reports handed to the window so far: live events and telemetry records.
  std::atomic<int> engine_events{0}, engine_records{0};
  // What the window's tray icon asked of its backend.
  std::shared_ptr<FakeTrayLog> tray_log = std::make_shared<FakeTrayLog>();
  std::unique_ptr<PelboDesktopApp> app;

  RecordingPage& page(const std::string& key);
  // The calls a recording page got since the last take.
  std::vector<std::string> take(const std::string& key);
  // Processes the window's events until `done` holds; false after `seconds`.
  bool update_until(const std::function<bool()>& done, double seconds = 10.0);
  // The same, running the window's queue as its pump would meanwhile.
  bool settle(const std::function<bool()>& done, double seconds = 10.0);
  // A PNG of the window as the screen shows it; gives an error text or "".
  std::string screenshot(const std::string& path);
};

}  // namespace pelbo::testing
