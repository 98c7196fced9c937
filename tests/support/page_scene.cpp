#include "support/page_scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_window/page_table.h"
#include "telemetry.h"
#include "tk/interp.h"

namespace pelbo::testing {
namespace {

// Frames the engine keeps to itself; every other frame reaches the window
// as a live event.
bool live_event(const Json& frame) {
  if (!frame.is_object() || (frame.contains("req_id") && frame.contains("action"))) return false;
  const std::string type = frame.value("type", "");
  return type != "heartbeat_ack" && type != "token_update" && type != "command_result";
}

// This machine's readings without a reading thread: such a thread would
// outlive the scene, running programs (which read the environment) while the
// next test changes it. The heartbeats take the due slow readings themselves.
TelemetryCollector& scene_readings() {
  static TelemetryCollector readings(TelemetryOptions{.background = false});
  return readings;
}

}  // namespace

Json load_scene(const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(PELBO_SCENE_DIR) / (name + ".json");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto scene = parse_json(text.str());
  if (!in || !scene || !scene->is_object()) {
    ADD_FAILURE() << "No readable scene in " << file.string();
    return Json::object();
  }
  return *scene;
}

std::filesystem::path screenshot_dir() { return PELBO_SCREENSHOT_DIR; }

AppFixtureOptions PageScene::fixture_options(SceneOptions& options, PageScene* self) {
  AppFixtureOptions o;
  o.pages = options.pages.empty() ? PAGES() : std::move(options.pages);
  o.adjust_services = [self, adjust = std::move(options.adjust_services)](EngineServices& svc) {
    svc.collect_telemetry = [self] { return self->next_record(); };
    if (adjust) adjust(svc);
  };
  return o;
}

PageScene::PageScene(tk::Interp& tk, SceneOptions options) : fx(tk, fixture_options(options, this)), app(*fx.app) {
  if (!options.show.empty()) app.show_page(options.show);
  app.start();
  if (!fx.update_until([&] { return app.status.first == "online" && fx.engine_records.load() > 0; }) || !drain())
    ADD_FAILURE() << "The engine did not come online on the test hub";
}

bool PageScene::drain() {
  // The window's queue runs in order: a call posted now runs after every
  // report posted before it.
  bool drained = false;
  app.post([&] { drained = true; });
  return fx.update_until([&] { return drained; });
}

Json PageScene::next_record() {
  {
    std::lock_guard lock(mutex_);
    if (!records_.empty()) {
      Json r = std::move(records_.front());
      records_.pop_front();
      return r;
    }
  }
  TelemetryCollector& readings = scene_readings();
  readings.run_slow_round();  // only the readings that are due
  return readings.collect();
}

bool PageScene::play(const Json& scene) {
  if (auto t = scene.find("telemetry"); t != scene.end() && t->is_array()) {
    std::lock_guard lock(mutex_);
    for (const auto& r : *t) records_.push_back(r);
  }
  const int before = fx.engine_events.load();
  int expected = before;
  if (auto f = scene.find("frames"); f != scene.end() && f->is_array())
    for (const auto& frame : *f) {
      if (!fx.hub.send(frame)) return false;
      if (live_event(frame)) ++expected;
    }
  return fx.update_until([&] { return fx.engine_events.load() >= expected; }) && drain();
}

bool PageScene::beat(int count) {
  for (int i = 0; i < count; ++i) {
    const int want = fx.engine_records.load() + 1;
    // The engine arms its next heartbeat once the last one has left; a move
    // of the clock before that is tried again.
    bool arrived = false;
    for (int tries = 0; tries < 5 && !arrived; ++tries) {
      fx.engine_clock.advance(2.0);
      arrived = fx.update_until([&] { return fx.engine_records.load() >= want; }, 3.0);
    }
    if (!arrived || !drain()) return false;
  }
  return true;
}

std::filesystem::path PageScene::screenshot(const std::string& name, int width, int height) {
  tk::Interp& tk = fx.tk;
  tk.call({"wm", "minsize", ".", 1, 1});
  tk.call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height) + "+0+0"});
  // Let the window take its size and the server draw the exposures.
  for (int i = 0; i < 6; ++i) {
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  std::filesystem::create_directories(screenshot_dir());
  const std::filesystem::path file = screenshot_dir() / (name + ".png");
  const std::string error = fx.screenshot(file.string());
  if (!error.empty()) {
    ADD_FAILURE() << "No screenshot " << name << ": " << error;
    return {};
  }
  return file;
}

}  // namespace pelbo::testing
