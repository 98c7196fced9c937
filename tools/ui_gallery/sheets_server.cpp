// The Server page's sheets: the page in a window of its own (no engine; the
// hub's answers are canned), in each of its faces: checking, unreachable,
// the Overview at two widths, the amber banner, and the questions it asks;
// then the History tab with a day of samples, its read-out, and the
// Processes and Files tabs filled from canned answers.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/page_table.h"
#include "app_window/server/server_files_tab.h"
#include "app_window/server/server_history_tab.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_procs_tab.h"
#include "app_window/server/server_terminal.h"
#include "gallery.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "term_view.h"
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

// A day of samples five minutes apart with an hour missing.
Json canned_history(double now) {
  Json points = Json::array();
  for (int i = 0; i < 288; ++i) {
    if (i >= 150 && i < 162) continue;
    const double t = now - (287 - i) * 300.0;
    const double wave = std::sin(i / 18.0);
    points.push_back(Json{{"t", t},
                          {"cpu", 35 + 25 * wave + (i % 11 == 0 ? 30 : 0)},
                          {"ram", 58 + 6 * std::sin(i / 40.0)},
                          {"swap", 11 + (i > 200 ? 3 : 0)},
                          {"disk", 82.5 + i * 0.004},
                          {"rx_kbps", 420 + 300 * std::abs(std::sin(i / 9.0)) + (i % 37 == 0 ? 2400 : 0)},
                          {"tx_kbps", 90 + 60 * std::abs(std::cos(i / 7.0))}});
  }
  return Json{{"points", points}};
}

Json canned_processes() {
  Json rows = Json::array();
  const char* names[] = {"node", "postgres", "nginx", "redis-server", "python3", "dockerd", "pm2", "sshd"};
  for (int i = 0; i < 15; ++i) {
    rows.push_back(Json{{"pid", 1200 + i * 37},
                        {"name", names[i % 8]},
                        {"user", i % 3 ? "pelbo" : "root"},
                        {"cpu", i == 0 ? 63.5 : i == 2 ? 24.1 : 1.5 * (15 - i) / 4},
                        {"memory_mb", 1900.0 / (i + 1)},
                        {"command", std::string("/usr/bin/") + names[i % 8] + " --config /etc/pelbo/" + names[i % 8] +
                                        ".conf --workers 4"}});
  }
  return Json{{"processes", rows}};
}

Json canned_listing(double now) {
  Json entries = Json::array();
  auto add = [&](const std::string& name, bool folder, double size, double age) {
    entries.push_back(Json{{"name", name}, {"path", "/srv/pelbo/" + name}, {"folder", folder}, {"size", size},
                           {"modified", now - age}});
  };
  add("backups", true, 0, 3600);
  add("logs", true, 0, 86400 * 3);
  add("Backup-2026-09-18.ZIP", false, 1572864 * 40, 7200);
  add("docker-compose.yml", false, 2140, 86400 * 12);
  add("a-rather-long-file-name-for-the-list-to-cut-somewhere-in-the-middle.log", false, 512, 400);
  add(".env", false, 0, 86400 * 40);
  return Json{{"path", "/srv/pelbo"}, {"parent", "/srv"}, {"entries", entries}, {"truncated", false}};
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

// Runs the window's queue until `done` holds (about 5 s at most).
bool settle(PelboDesktopApp& app, const std::function<bool()>& done) {
  for (int i = 0; i < 250 && !done(); ++i) {
    app.pump();
    app.tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The Terminal tab's faces from canned output (the gallery has no engine):
// a shell with coloured output, an editor on the alternate screen, and the
// command runner with a good and a failed command.
static int terminal_sheets(PelboDesktopApp& app, ServerPage& page, const std::filesystem::path& out) {
  int failures = 0;
  page.show_tab("Terminal");
  auto* tab = dynamic_cast<ServerTerminal*>(page.tabs.at("Terminal").get());
  if (!tab || !tab->view) return 1;
  TerminalView& view = *tab->view;
  auto drawn = [&] { return !view.frame_pending(); };
  view.reset();
  view.enabled = true;
  tab->term_status("Connected to Pelbo Server", GREEN);
  view.feed("$ ls --color\r\n\x1b[01;34mbackups\x1b[0m  \x1b[01;34mdeploy\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  "
            "notes.md  \x1b[01;31mrelease.zip\x1b[0m  \x1b[01;36mcurrent\x1b[0m\r\n"
            "$ git log --oneline -3\r\n\x1b[33m4f2a9c1\x1b[m Fix the nginx reload\r\n"
            "\x1b[33m9b03e77\x1b[m Nightly backups to S3\r\n\x1b[33m1c8d2e0\x1b[m First deploy\r\n$ ");
  failures += settle(app, drawn) ? 0 : 1;
  failures += grab(app, out / "27_server_terminal_live.png", 1000, 640) ? 0 : 1;

  std::string vim = "\x1b[?1049h\x1b[H\x1b[2J\x1b[35m#include\x1b[m \x1b[31m<stdio.h>\x1b[m\r\n\r\n"
                    "\x1b[32mint\x1b[m main(\x1b[32mvoid\x1b[m) {\r\n  printf(\x1b[31m\"hi\\n\"\x1b[m);\r\n"
                    "  \x1b[33mreturn\x1b[m \x1b[31m0\x1b[m;\r\n}\r\n";
  const auto [cols, rows] = view.size();
  for (int r = 6; r < rows - 1; ++r) vim += "\x1b[1;34m~\x1b[m\r\n";
  vim += "\"hello.c\" 6L, 74B\x1b[" + std::to_string(rows) + ";" + std::to_string(std::max(1, cols - 17)) +
         "H1,1           All\x1b[1;1H";
  view.feed(vim);
  failures += settle(app, drawn) ? 0 : 1;
  failures += grab(app, out / "28_server_terminal_vim.png", 1000, 640) ? 0 : 1;
  view.feed("\x1b[?1049l");

  tab->set_mode(TERM_RUN);
  for (const auto& [piece, tag] : shell_echo("", "df -h /")) tab->term_write(piece, tag);
  tab->term_done(Json{{"exit_code", 0},
                      {"stdout", "Filesystem      Size  Used Avail Use% Mounted on\n/dev/sda1        50G   38G   12G  77% /"},
                      {"duration_sec", 0.0412}});
  for (const auto& [piece, tag] : shell_echo("/srv/app", "cat missing.log")) tab->term_write(piece, tag);
  tab->term_done(Json{{"exit_code", 1}, {"stderr", "cat: missing.log: No such file or directory"}});
  failures += grab(app, out / "29_server_terminal_runner.png", 1000, 760) ? 0 : 1;
  tab->set_mode(TERM_LIVE);
  page.show_tab("Overview");
  return failures;
}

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
    page.hub_caller = [&](const std::string&, const std::string& path, const std::optional<Json>&, double) {
      std::lock_guard lock(mutex);
      if (path.starts_with("/api/v1/server/history")) return canned_history(app.clock.wall());
      if (failure) throw *failure;
      return canned_status(app.clock.wall());
    };
    auto answer = [&](std::optional<HubError> f) {
      std::lock_guard lock(mutex);
      failure = std::move(f);
    };
    auto ok = [&](bool good) { failures += good ? 0 : 1; };

    app.show_page("server");
    ok(grab(app, out / "15_server_checking.png", 1000, 640));
    ok(settle(app, [&] { return !page.model.error.empty(); }));
    ok(grab(app, out / "16_server_unreachable.png", 1000, 640));

    answer(std::nullopt);
    page.model.refresh();
    ok(settle(app, [&] { return page.model.status.has_value() && page.model.fetching == 0; }));
    page.model.restarting.insert("web");
    page.render_apps();
    ok(grab(app, out / "17_server_overview_wide.png", 1208, 1060));
    ok(grab(app, out / "18_server_overview_narrow.png", 1108, 1060));

    answer(HubError("The hub answered HTTP 500.", 500));
    page.model.refresh();
    ok(settle(app, [&] { return page.model.manual == 0; }));
    ok(grab(app, out / "19_server_banner.png", 1000, 760));

    // The questions, as the Overview's actions ask them.
    page.model.restart_app("pelbo-server");
    ok(grab(app, out / "20_server_ask_restart.png", 1000, 640));
    app.confirm().close();
    page.confirm(action_title("stop") + " nginx?", control_question("service", "nginx", "stop"), "Stop", [] {}, true);
    ok(grab(app, out / "21_server_ask_stop_nginx.png", 1000, 640));
    app.confirm().close();
    page.confirm(action_title("start") + " backup-job?", control_question("container", "backup-job", "start"),
                 "Start", [] {}, false);
    ok(grab(app, out / "22_server_ask_start_container.png", 1000, 640));
    app.confirm().close();

    // The later tabs, under a good status.
    answer(std::nullopt);
    page.model.refresh();
    ok(settle(app, [&] { return page.model.manual == 0 && page.model.error.empty(); }));
    page.show_tab("History");
    auto& history = dynamic_cast<HistoryTab&>(*page.tabs.at("History"));
    ok(settle(app, [&] { return history.state.ok_at.has_value(); }));
    ok(grab(app, out / "23_server_history.png", 1100, 940));
    HistoryChart& net = *history.cards.back().chart;
    if (net.geometry) {
      app.tk.call({"event", "generate", net.path, "<Motion>", "-x",
                   static_cast<int>(net.geometry->left + net.geometry->width * 0.4), "-y", 40});
    }
    ok(grab(app, out / "24_server_history_readout.png", 1100, 940));
    page.show_tab("Processes");
    auto& procs = dynamic_cast<ProcsTab&>(*page.tabs.at("Processes"));
    procs.state.done("memory", canned_processes(), app.clock.wall());
    procs._render_procs();
    ok(grab(app, out / "25_server_processes.png", 1100, 760));
    page.show_tab("Files");
    auto& files = dynamic_cast<FilesTab&>(*page.tabs.at("Files"));
    files._files_listed(files.state.seq, canned_listing(app.clock.wall()));
    app.tk.call({files.files_list, "selection", "set", 2});
    files._files_buttons();
    ok(grab(app, out / "26_server_files.png", 1100, 760));
    failures += terminal_sheets(app, page, out);
    app.quit();
  }
  interp.reset();
  return failures;
}

}  // namespace pelbo::gallery
