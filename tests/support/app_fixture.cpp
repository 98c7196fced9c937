#include "support/app_fixture.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "imaging/codec.h"
#include "platform/screen.h"
#include "support/engine_run.h"
#include "support/fake_voice.h"
#include "telemetry.h"
#include "tk/interp.h"

namespace pelbo::testing {

void RecordingPage::build() { calls.push_back("build"); }
void RecordingPage::on_show() { calls.push_back(std::string("show:") + (visible ? "visible" : "hidden")); }
void RecordingPage::on_hide() { calls.push_back(std::string("hide:") + (visible ? "visible" : "hidden")); }
void RecordingPage::seed_history(const Json& h, std::optional<double> t) {
  calls.push_back("seed:" + h.dump() + ":" + (t ? std::to_string(static_cast<long long>(*t)) : "none"));
}
void RecordingPage::update_telemetry(const Json& r) { calls.push_back("telemetry:" + r.dump()); }
void RecordingPage::enable_brightness(std::optional<int> level) {
  calls.push_back("brightness:" + (level ? std::to_string(*level) : "none"));
}
void RecordingPage::sync() { calls.push_back("sync"); }
void RecordingPage::upsert(const Json& r) { calls.push_back("upsert:" + r.dump()); }
void RecordingPage::on_device(const Json& d) { calls.push_back("on_device:" + d.value("device_id", "")); }
void RecordingPage::tick() { calls.push_back("tick"); }
void RecordingPage::update_specs() { calls.push_back("update_specs"); }
void RecordingPage::append(const std::string&, const std::string& line) { calls.push_back("append:" + line); }
void RecordingPage::sync_device() { calls.push_back("sync_device"); }
void RecordingPage::focus_input() { calls.push_back("focus_input"); }
void RecordingPage::term_disconnect(bool quiet) {
  calls.push_back(std::string("term_disconnect:") + (quiet ? "quiet" : "loud") + ":engine " +
                  (app && app->node && app->node->running() ? "running" : "stopped"));
}

std::vector<PageRow> recording_pages() {
  std::vector<PageRow> rows;
  for (const char* key : {"overview", "assistant", "processes", "devices", "phone", "activity", "tools",
                          "integrations", "log", "server"}) {
    std::string label = key;
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
    rows.push_back({key, label, [](tk::Interp& tk, const std::string& content, const std::string& k,
                                   PelboDesktopApp* app) { return std::make_unique<RecordingPage>(tk, content, k, app); }});
  }
  return rows;
}

AppFixture::AppFixture(tk::Interp& tk_, AppFixtureOptions options) : tk(tk_), hub(options.hub) {
  env.set("HOME", home.path().string());
  env.set("USERPROFILE", home.path().string());  // the home folder on Windows
  env.set("LOCALAPPDATA", home.path().string());
  saved_paths = program_paths();
  ProgramPaths paths = saved_paths;
  paths.data_dir = home.path();
  set_program_paths(paths);
  if (options.guide_seen) std::ofstream(home / "first_run.json") << R"({"guide_seen": true})";
  AppOptions o;
  o.pages = std::move(options.pages);
  o.clock = &clock;
  o.sleeper = options.sleeper ? options.sleeper : &clock;
  o.screen = std::make_pair(1366, 768);
  o.heartbeat_sec = 2.0;
  o.collect_telemetry = [] { return Json{{"cpu_pct", 5.0}, {"ram_pct", 40.0}}; };
  o.read_brightness = [] { return std::optional<int>(); };
  o.make_voice = quiet_voice;  // never the PC's microphone
  o.read_specs = [](bool include_slow) {
    Json specs = {{"os", "Windows 11 Pro"}, {"os_version", "10.0.22631"}, {"has_battery", false}};
    if (include_slow) specs["gpu"] = Json::array({"Test GPU"});
    return specs;
  };
  o.probe_endpoints = options.probe_endpoints;
  tray_log->available = options.tray_available;
  o.make_tray_backend = [log = tray_log] { return std::make_unique<FakeTray>(log); };
  // Sign-out's files: the temporary home's only.
  o.env_files = [this] { return std::vector<std::filesystem::path>{home / ".env", home / "package.env"}; };
  // Looked at after quitting; the real program destroys its window.
  o.destroy_on_quit = false;
  o.open_url = [](const std::string&) {};
  if (options.manual_timers) o.timer = &timers;
  o.probe_timeout_sec = 1.0;
  if (options.record_toasts)
    o.toast = [this](const std::string& t, const std::string& m, const std::string& q, const std::string& k, double d) {
      toasts.push_back({t, m, q, k, d});
    };
  if (options.engine) {
    o.make_node = [this, adjust = options.adjust_engine, services = options.adjust_services](EngineCallbacks cb) {
      EngineOptions e;
      e.server_url = hub.ws_url();
      e.token = TEST_KEY;
      e.device_name = "Work Laptop";
      e.device_id = "pc_my_pc";
      e.hostname = "My PC";
      e.platform = "Windows 11";
      e.boot_time = std::optional<long long>(1700000000);
      e.heartbeat_sec = 2.0;
      e.speak_reminders = false;
      e.client_version = "3.3.0";
      e.clock = &engine_clock;
      e.timers = &engine_clock;
      e.resolver = [](const std::string&, const std::string&, bool) { return LookupAnswer{{"127.0.0.1"}, ""}; };
      e.hub_address_file = home / "hub_address.json";
      e.proxy_configured = [] { return std::optional<bool>(false); };
      e.extra_ca_pem = hub.ca_pem();
      e.token_env_files = [this] {
        return std::vector<std::pair<std::filesystem::path, bool>>{{home / "user.env", true}};
      };
      e.store_token = [](const std::string&) {};
      if (adjust) adjust(e);
      cb.on_event = [this, inner = std::move(cb.on_event)](const Json& m) {
        inner(m);
        ++engine_events;
      };
      cb.on_telemetry = [this, inner = std::move(cb.on_telemetry)](const Json& r) {
        inner(r);
        ++engine_records;
      };
      // The pages find the executor and the collector as on a real engine;
      // the hub's actions still fail unless a test gives a way to run them.
      EngineServices svc;
      svc.executor = std::make_shared<LocalExecutor>(cb.notifier);
      svc.collector = &get_collector();
      if (services) services(svc);
      return std::make_shared<PCClientNode>(std::move(cb), std::move(e), std::move(svc));
    };
  }
  if (options.adjust_app) options.adjust_app(o);
  app = std::make_unique<PelboDesktopApp>(tk, std::move(o));
}

AppFixture::~AppFixture() {
  if (app) app->quit();
  app.reset();
  set_program_paths(saved_paths);
}

RecordingPage& AppFixture::page(const std::string& key) { return dynamic_cast<RecordingPage&>(*app->page(key)); }

std::vector<std::string> AppFixture::take(const std::string& key) { return std::exchange(page(key).calls, {}); }

bool AppFixture::update_until(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool AppFixture::settle(const std::function<bool()>& done, double seconds) {
  return update_until(
      [&] {
        app->pump();
        return done();
      },
      seconds);
}

std::string AppFixture::screenshot(const std::string& path) {
  tk.call({"update"});
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", "."})), std::stoi(tk.call({"winfo", "rooty", "."})),
                      std::stoi(tk.call({"winfo", "width", "."})), std::stoi(tk.call({"winfo", "height", "."}))};
  RgbaImage picture;
  std::string error = platform::system_screen().grab(area, picture);
  if (error.empty()) std::ofstream(path, std::ios::binary) << encode_png(picture);
  return error;
}

}  // namespace pelbo::testing
