// The System tab's Network & security, Services & jobs and Logs sections in
// a window of their own: the page believes the engine is online with one
// server device, and the tab's agent views answer from canned records.
#include <filesystem>

#include "app_window/app.h"
#include "app_window/page_table.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_system.h"
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

namespace {

// The Server page with an online server device and a connected engine.
class GalleryServerPage : public ServerPage {
 public:
  using ServerPage::ServerPage;
  bool engine_connected() override { return true; }
  Json devices() override {
    return Json::array({Json{{"device_id", "srv_gallery"},
                             {"device_type", "server"},
                             {"name", "Pelbo Server"},
                             {"online", true},
                             {"status", "online"},
                             {"last_seen", clock().wall()}}});
  }
};

const char* const VIEWS = R"json({
  "network": {"rate": {"down_kbps": 2450, "up_kbps": 318}, "established": 41,
    "interfaces": [
      {"interface": "eth0", "state": "UP", "addresses": ["203.0.113.10/24", "2001:db8::10/64"]},
      {"interface": "docker0", "state": "DOWN", "addresses": []},
      {"interface": "lo", "state": "unknown", "addresses": ["127.0.0.1/8", "::1/128"]}],
    "listening": [
      {"port": 22, "proto": "tcp", "address": "0.0.0.0", "public": true, "process": "sshd", "pid": 912},
      {"port": 443, "proto": "tcp", "address": "::", "public": true, "process": "nginx", "pid": 1204},
      {"port": 6379, "proto": "tcp", "address": "127.0.0.1", "public": false, "process": "redis-server", "pid": 877},
      {"port": 53, "proto": "udp", "address": "127.0.0.53", "process": "systemd-resolved"}]},
  "security": {"failed_ssh_24h": 2318, "ssh_password_login": "yes", "root_login": "prohibit-password",
    "fail2ban": "active",
    "top_attackers": [{"ip": "198.51.100.23", "attempts": 1780}, {"ip": "192.0.2.144", "attempts": 402},
                      {"ip": "2001:db8:ff::9", "attempts": 36}],
    "logged_in": ["deploy   pts/0        2026-12-27 01:12 (198.51.100.4)"],
    "recent_logins": ["deploy   pts/0        198.51.100.4     Sun Dec 27 01:12   still logged in",
                      "deploy   pts/1        198.51.100.4     Sat Dec 26 18:40 - 19:02  (00:21)"]},
  "services_list": {"services": [
    {"name": "nginx", "active": "active", "sub": "running", "boot": "enabled", "description": "A high performance web server and a reverse proxy server"},
    {"name": "backup-sync", "active": "failed", "sub": "failed", "boot": "enabled", "description": "Nightly backup upload"},
    {"name": "sshd", "active": "active", "sub": "running", "boot": "enabled", "description": "OpenSSH server daemon"},
    {"name": "redis-server", "active": "activating", "sub": "start", "boot": "enabled", "description": "Advanced key-value store"},
    {"name": "cups", "active": "inactive", "sub": "dead", "boot": "disabled", "description": "CUPS Scheduler"},
    {"name": "systemd-journald", "active": "active", "sub": "running", "boot": "static", "description": "Journal Service"},
    {"name": "snapd.seeded-and-refreshed-daily", "active": "inactive", "sub": "dead", "boot": "masked", "description": "Wait until snapd is fully seeded"}]},
  "timers": {"cron": ["0 3 * * * /usr/local/bin/backup.sh"],
    "timers": [{"line": "Sun 2026-12-27 06:00  3h 47min  Sat 2026-12-26 06:00  20h ago  apt-daily.timer  apt-daily.service"},
               {"timer": "logrotate.timer"}]},
  "journal": {"logs": "Dec 27 01:00:01 pelbo-1 CRON[4411]: (root) CMD (/usr/local/bin/backup.sh)\nDec 27 01:00:03 pelbo-1 sshd[4420]: Failed password for root from 198.51.100.23 port 51022 ssh2\nDec 27 01:00:09 pelbo-1 nginx[1204]: warning: an upstream response is buffered to a temporary file\nDec 27 01:01:12 pelbo-1 backup-sync[4501]: upload failed: connection timeout\nDec 27 01:02:40 pelbo-1 systemd[1]: Finished the daily report with no errors.\nDec 27 01:03:00 pelbo-1 kernel: [UFW BLOCK] IN=eth0 SRC=192.0.2.144 DST=203.0.113.10 PROTO=TCP DPT=23\n"}
})json";

}  // namespace

int server_system_sheets(const std::filesystem::path& out) {
  auto interp = tk::Interp::create();
  int failures = 0;
  {
    AppOptions o;
    o.pages = {page_row<GalleryServerPage>("server", "Server")};
    o.toast = [](const std::string&, const std::string&, const std::string&, const std::string&, double) {};
    PelboDesktopApp app(*interp, o);
    auto& page = dynamic_cast<ServerPage&>(*app.page("server"));
    page.hub_caller = [&app](const std::string&, const std::string&, const std::optional<Json>&, double) {
      const double now = app.clock.wall();
      return Json{{"snapshot", {{"name", "Pelbo Server"}, {"checked_at", now}, {"system", {{"hostname", "pelbo-1"}}}}},
                  {"problems", Json::array()}};
    };
    auto ok = [&](bool good) { failures += good ? 0 : 1; };
    app.show_page("server");
    ok(settle(app, [&] { return page.model.status.has_value(); }));
    page.show_tab("System");
    auto& sys = dynamic_cast<SystemTab&>(*page.tabs.at("System"));
    const Json views = *parse_json(VIEWS);
    sys.model.send = [&views](const std::string& name, const Json&, ServerModel::ResultFn done) {
      done(views.contains(name) ? views[name] : Json{{"success", false}, {"error", "Not in the gallery."}});
    };
    const struct {
      const char* section;
      const char* file;
      int height;
    } faces[] = {{"Network & security", "32_server_system_netsec.png", 1000},
                 {"Services & jobs", "33_server_system_services.png", 900},
                 {"Logs", "34_server_system_logs.png", 760}};
    for (const auto& face : faces) {
      sys.show_section(face.section);
      ok(settle(app, [&] { return sys.model.refresh_enabled(); }));
      ok(grab(app, out / face.file, 1100, face.height));
    }
    app.quit();
  }
  interp.reset();
  return failures;
}

}  // namespace pelbo::gallery
