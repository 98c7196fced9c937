// The pages' scene kit: the real window with the program's pages and its
// engine on the test hub (a temporary home, the engine on a manual clock),
// fed from scene files over the hub's socket, and PNGs of the window for
// judging by eye.
//
// A scene file, tests/pages/scenes/<name>.json, is an object:
//   "frames":    hub frames sent to the PC in order: snapshots, device and
//                activity events, in the hub's own shapes (live events only);
//   "telemetry": TelemetryRecords that the next heartbeats carry, in order;
//                once they run out, heartbeats carry this machine's readings.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app_window/app.h"
#include "support/app_fixture.h"

namespace pelbo::testing {

// The scene file tests/pages/scenes/<name>.json; a missing or broken file
// fails the test and gives an empty object.
Json load_scene(const std::string& name);
// Where scene screenshots go: the build folder's screenshots/.
std::filesystem::path screenshot_dir();

struct SceneOptions {
  std::vector<PageRow> pages;  // empty: the program's PAGES
  std::string show = "overview";
  std::function<void(EngineServices&)> adjust_services;
  HubOptions hub;  // the test hub's (plain unless told)
};

class PageScene {
  // First, so that the engine's heartbeats find them until the window is gone.
  std::mutex mutex_;
  std::deque<Json> records_;

 public:
  // Makes the window, shows the page and starts the engine; waits until it
  // is online.
  explicit PageScene(tk::Interp& tk, SceneOptions options = {});

  AppFixture fx;
  PelboDesktopApp& app;

  // Queues the scene's telemetry for the coming heartbeats and sends its
  // frames; true once the window has taken every frame.
  bool play(const Json& scene);
  // The next `count` heartbeats: true once the window has taken each record.
  bool beat(int count = 1);
  // Runs the window's queue until `done` holds (false after `seconds`).
  bool settle(const std::function<bool()>& done, double seconds = 10.0) { return fx.update_until(done, seconds); }
  // Runs every call the window's queue holds now; false when it stalls.
  bool drain();
  // Gives the window width x height device pixels and runs its layout until
  // the window has that size (without waiting for it to be drawn).
  void resize(int width, int height);
  // Gives the window width x height device pixels, lets it draw and saves it
  // as screenshots/<name>.png; gives the file, or an empty path after
  // failing the test.
  std::filesystem::path screenshot(const std::string& name, int width, int height);

 private:
  static AppFixtureOptions fixture_options(SceneOptions& options, PageScene* self);
  Json next_record();
};

}  // namespace pelbo::testing
