// The Server page's sheets: the page in a window of its own (no engine; the
// hub's answers are canned), in each of its faces: checking, unreachable,
// the Overview at two widths, the amber banner, and the questions it asks.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/pages/page_table.h"
#include "app_window/server/server_page.h"
#include "gallery.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "tk/interp.h"

namespace pelbo::gallery {

namespace {

const char* const STATUS = R"({
  "snapshot": {
    "name": "Pelbo Server", "checked_at": -120, "sites_checked_at": -300,
    "system": {"hostname": "pelbo-1", "cpu_pct": 93.4, "ram_pct": 61.2, "disk_pct": 83.5, "swap_pct": 12,
               "cores": 4, "load": [3.12, 2.48, 1.97], "ram_used_mb": 10035, "ram_total_mb": 16384,
               "disk_free_gb": 12.3, "disk_total_gb": 50, "uptime_sec": 1132200, "process_count": 187},
    "services": {"nginx": "failed", "postgresql": "active", "redis-server": "activating"},
    "containers": [
      {"name": "grafana", "state": "running", "status": "Up 3 days", "image": "grafana/grafana:10.2"},
      {"name": "backup-job", "state": "exited", "status": "Exited (0) 2 hours ago", "image": "restic/restic"}],
    "apps": [
      {"name": "pelbo-server", "status": "online", "uptime_sec": 90000, "memory_mb": 412.5, "cpu": 3.2,
       "restarts": 2, "first_seen": 1},
      {"name": "api", "status": "online", "uptime_sec": 5400, "memory_mb": 1536, "cpu": 11.6, "restarts": 0,
       "first_seen": -3600},
      {"name": "web", "status": "errored", "uptime_sec": 0, "memory_mb": 0, "cpu": 0, "restarts": 14,
       "first_seen": 1}],
    "sites": [
      {"domain": "shop.example.com", "up": true, "status": 200, "ms": 184, "cert_days": 62},
      {"domain": "old.example.com", "up": false, "error": "Connection refused"},
      {"domain": "api.example.com", "up": false, "status": 502, "ms": 95, "cert_days": 20}]
  },
  "problems": [{"key": "svc:nginx"}, {"key": "cpu"}],
  "ignored": ["site:old.example.com"]
})";

// The canned status with its times made relative to now.
Json canned_status(double now) {
  Json s = *parse_json(STATUS);
  for (const char* k : {"checked_at", "sites_checked_at"}) s["snapshot"][k] = now + s["snapshot"][k].get<double>();
  for (auto& a : s["snapshot"]["apps"]) {
    const double first = a["first_seen"].get<double>();
    a["first_seen"] = first < 0 ? now + first : 1.6e9;
  }
  return s;
}

}  // namespace

// Lets the window draw, then grabs it; its queue waits (settle runs it).
bool grab(PelboDesktopApp& app, const std::filesystem::path& file, int width, int height) {
  tk::Interp& tk = app.tk;
  tk.call({"wm", "minsize", ".", 1, 1});
  tk.call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height) + "+0+0"});
  for (int i = 0; i < 8; ++i) {
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", "."})), std::stoi(tk.call({"winfo", "rooty", "."})),
                      std::stoi(tk.call({"winfo", "width", "."})), std::stoi(tk.call({"winfo", "height", "."}))};
  RgbaImage picture;
  const std::string error = platform::system_screen().grab(area, picture);
  if (!error.empty()) {
    std::cerr << "[-] " << file.filename().string() << ": " << error << "\n";
    return false;
  }
  std::ofstream(file, std::ios::binary) << encode_png(picture);
  std::cout << "[+] " << file.string() << " (" << picture.width << "x" << picture.height << ")" << std::endl;
  return true;
}

namespace {

// Runs the window's queue until `done` holds (about 5 s at most).
bool settle(PelboDesktopApp& app, const std::function<bool()>& done) {
  for (int i = 0; i < 250 && !done(); ++i) {
    app.pump();
    app.tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace

int server_sheets(const std::filesystem::path& out) {
  auto interp = tk::Interp::create();
  int failures = 0;
  {
    AppOptions o;
    o.pages = {page_row<ServerPage>("server", "Server")};
    o.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
    PelboDesktopApp app(*interp, o);
    auto& page = dynamic_cast<ServerPage&>(*app.page("server"));
    // The hub's answer: a failure to throw, or else the canned status.
    std::optional<HubError> failure = HubError("Can't reach your Pelbo server (pelbo.example).", std::nullopt, true);
    std::mutex mutex;
    page.hub_caller = [&](const std::string&, const std::string&, const std::optional<Json>&, double) {
      std::lock_guard lock(mutex);
      if (failure) throw *failure;
      return canned_status(app.clock.wall());
    };
    auto answer = [&](std::optional<HubError> f) {
      std::lock_guard lock(mutex);
      failure = std::move(f);
    };
    auto ok = [&](bool good) { failures += good ? 0 : 1; };

    app.show_page("server");
    ok(grab(app, out / "10_server_checking.png", 1000, 640));
    ok(settle(app, [&] { return !page.model.error.empty(); }));
    ok(grab(app, out / "11_server_unreachable.png", 1000, 640));

    answer(std::nullopt);
    page.model.refresh();
    ok(settle(app, [&] { return page.model.status.has_value() && page.model.fetching == 0; }));
    page.model.restarting.insert("web");
    page.render_apps();
    ok(grab(app, out / "12_server_overview_1000.png", 1000, 1060));
    ok(grab(app, out / "13_server_overview_900.png", 900, 1060));

    answer(HubError("The hub answered HTTP 500.", 500));
    page.model.refresh();
    ok(settle(app, [&] { return page.model.manual == 0; }));
    ok(grab(app, out / "14_server_banner.png", 1000, 760));

    // The questions, as the Overview's actions ask them.
    page.model.restart_app("pelbo-server");
    ok(grab(app, out / "15_server_ask_restart.png", 1000, 640));
    app.confirm().close();
    page.confirm(action_title("stop") + " nginx?", control_question("service", "nginx", "stop"), "Stop", [] {}, true);
    ok(grab(app, out / "16_server_ask_stop_nginx.png", 1000, 640));
    app.confirm().close();
    page.confirm(action_title("start") + " backup-job?", control_question("container", "backup-job", "start"),
                 "Start", [] {}, false);
    ok(grab(app, out / "17_server_ask_start_container.png", 1000, 640));
    app.confirm().close();
    app.quit();
  }
  interp.reset();
  return failures;
}

}  // namespace pelbo::gallery
