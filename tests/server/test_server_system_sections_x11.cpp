// The System tab's Network & security, Services & jobs and Logs sections in
// the real window, with the engine on the test hub and the fake server
// agent: the boot switch's question and when it moves, a double-click for a
// service's log, a filtered journal read, and screenshots of each section.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/server/server_page.h"
#include "app_window/server/server_system.h"
#include "app_window/server/server_system_logs_view.h"
#include "app_window/server/server_system_netsec_view.h"
#include "app_window/server/server_system_services_view.h"
#include "support/fake_server_agent.h"
#include "server/server_scene.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/scoped_key.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

using testing::PageScene;
using testing::RecordedRequest;
using testing::RestAnswer;
using testing::server_scene;
using testing::ScopedKey;


Json svc(const char* name, const char* active, const char* sub, const char* boot, const char* description) {
  return Json{{"name", name}, {"active", active}, {"sub", sub}, {"boot", boot}, {"description", description}};
}

// The services view, with sshd's boot state.
void answer_services(testing::FakeServerAgent& agent, const char* sshd_boot) {
  agent.set_answer("services_list",
                   {{"services", Json::array({svc("nginx", "active", "running", "enabled",
                                                                  "A high performance web server and a reverse proxy server"),
                                              svc("sshd", "active", "running", sshd_boot, "OpenSSH server daemon"),
                                              svc("backup-sync", "failed", "failed", "enabled", "Nightly backup upload"),
                                              svc("cron", "active", "running", "enabled", "Regular background jobs"),
                                              svc("systemd-journald", "active", "running", "static", "Journal Service"),
                                              svc("cups", "inactive", "dead", "disabled", "CUPS Scheduler"),
                                              svc("postgresql", "activating", "start", "enabled", "PostgreSQL")})}});
}

// The agent's System views for these sections.
void answer_views(testing::FakeServerAgent& agent) {
  answer_services(agent, "enabled");
  agent.set_answer("timers",
                   {{"cron", Json::array({"0 3 * * * /usr/local/bin/backup.sh", "*/5 * * * * /usr/bin/healthcheck"})},
                    {"timers", Json::array({Json{{"line", "Sun 2026-12-27 03:00  55min  Sat 03:00  23h ago  "
                                                          "apt-daily.timer  apt-daily.service"}},
                                            Json{{"timer", "logrotate.timer"}}})}});
  agent.set_answer("network",
                   {{"rate", {{"down_kbps", 1840}, {"up_kbps", 312}}},
                    {"established", 23},
                    {"interfaces", Json::array({Json{{"interface", "eth0"}, {"state", "UP"},
                                                     {"addresses", Json::array({"203.0.113.10/24", "fe80::5054:ff:fe12:3456/64"})}},
                                                Json{{"interface", "lo"}, {"state", "unknown"},
                                                     {"addresses", Json::array({"127.0.0.1/8", "::1/128"})}},
                                                Json{{"interface", "docker0"}, {"state", "DOWN"}, {"addresses", Json::array()}}})},
                    {"listening", Json::array({Json{{"port", 22}, {"proto", "tcp"}, {"address", "0.0.0.0"}, {"public", true},
                                                    {"process", "sshd"}, {"pid", 912}},
                                               Json{{"port", 443}, {"proto", "tcp"}, {"address", "0.0.0.0"}, {"public", true},
                                                    {"process", "nginx"}, {"pid", 1204}},
                                               Json{{"port", 5432}, {"proto", "tcp"}, {"address", "127.0.0.1"},
                                                    {"public", false}, {"process", "postgres"}, {"pid", 801}},
                                               Json{{"port", 53}, {"proto", "udp"}, {"address", "127.0.0.53"},
                                                    {"process", "systemd-resolved"}}})}});
  agent.set_answer("security", {{"failed_ssh_24h", 1532},
                                {"ssh_password_login", "no"},
                                {"root_login", "yes"},
                                {"fail2ban", "inactive"},
                                {"top_attackers", Json::array({Json{{"ip", "198.51.100.23"}, {"attempts", 1204}},
                                                               Json{{"ip", "192.0.2.7"}, {"attempts", 311}}})},
                                {"logged_in", Json::array({"admin    pts/0        2026-12-27 01:12 (198.51.100.4)"})},
                                {"recent_logins", Json::array()}});
  agent.set_answer("journal", {{"logs",
                                "Dec 27 01:00:01 pelbo-1 CRON[4411]: (root) CMD (/usr/local/bin/backup.sh)\n"
                                "Dec 27 01:00:03 pelbo-1 sshd[4420]: Failed password for root from 198.51.100.23\n"
                                "Dec 27 01:00:09 pelbo-1 nginx[1204]: warning: upstream response is buffered\n"
                                "Dec 27 01:01:12 pelbo-1 backup-sync[4501]: upload failed: connection timeout\n"
                                "Dec 27 01:02:40 pelbo-1 systemd[1]: Finished a report with no errors.\n"}});
}

std::string cget(tk::Interp& tk, const std::string& widget, const char* option) {
  return tk.call({widget, "cget", option});
}

TEST(ServerSystemSections, BootSwitchServiceLogAndTheJournalInTheWindow) {
  PELBO_REQUIRE_DISPLAY();
  ScopedKey key("abcdefghij0123456789KEY");
  testing::with_interp([](tk::Interp& tk) {
    PageScene scene(tk, {.pages = {}, .show = "", .adjust_services = {}});
    testing::FakeServerAgent agent(scene.fx.hub);
    answer_views(agent);
    const Json world = server_scene();
    ASSERT_TRUE(scene.play(world));
    const std::string status = world["status"].dump();
    scene.fx.hub.set_rest_handler([status](const RecordedRequest&) { return RestAnswer{200, status}; });
    auto& page = dynamic_cast<ServerPage&>(*scene.app.page("server"));
    testing::use_test_hub(page, scene.fx.hub.port());
    scene.app.show_page("server");
    ASSERT_TRUE(scene.settle([&] { return page.model.status.has_value() && !page.model.agent_busy; }));
    ASSERT_TRUE(page.model.reachable());

    page.show_tab("System");
    auto& sys = dynamic_cast<SystemTab&>(*page.tabs.at("System"));

    // Services & jobs: the failed unit first.
    sys.show_section("Services & jobs");
    auto& services = dynamic_cast<ServicesSection&>(*sys.sections.at("Services & jobs"));
    ASSERT_TRUE(scene.settle([&] { return sys.model.views["services"].data && sys.model.views["timers"].data; }));
    ASSERT_TRUE(scene.drain());
    EXPECT_EQ(tk.call({services.listbox, "get", 0}).substr(0, 11), "backup-sync");
    EXPECT_EQ(tk.call({services.listbox, "itemcget", 0, "-foreground"}), SOFT_RED);
    EXPECT_EQ(cget(tk, services.count_note, "-text"), "4 running · 1 failed · 7 in all");
    scene.screenshot("server_system_services", 1100, 900);

    // Each line fits the list's width: at the window's smallest size nginx's
    // description is cut with "…"; at a wider one it shows whole.
    auto nginx_line = [&] {
      for (size_t i = 0; i < services.svc_rows.size(); ++i)
        if (services.svc_rows[i]["name"] == "nginx") return tk.call({services.listbox, "get", static_cast<int>(i)});
      return std::string();
    };
    const std::string font = tk.call({services.listbox, "cget", "-font"});
    auto fits = [&] {
      const int room = std::stoi(tk.call({"winfo", "width", services.listbox}));
      for (int i = 0; i < std::stoi(tk.call({services.listbox, "size"})); ++i) {
        const std::string line = tk.call({services.listbox, "get", i});
        if (std::stoi(tk.call({"font", "measure", font, line})) > room) return false;
      }
      return true;
    };
    const std::string whole = "A high performance web server and a reverse proxy server";
    EXPECT_TRUE(nginx_line().ends_with(whole)) << nginx_line();
    scene.screenshot("server_system_services_smallest", 980, 640);
    ASSERT_TRUE(scene.settle([&] { return nginx_line().ends_with("…"); })) << nginx_line();
    EXPECT_TRUE(fits());
    EXPECT_TRUE(whole.starts_with(nginx_line().substr(nginx_line().rfind("  ") + 2, 10)));
    scene.screenshot("server_system_services", 1100, 900);
    ASSERT_TRUE(scene.settle([&] { return nginx_line().ends_with(whole); })) << nginx_line();
    EXPECT_TRUE(fits());

    // Select sshd: on at boot, and the server relies on it.
    auto select = [&](const std::string& name) {
      for (size_t i = 0; i < services.svc_rows.size(); ++i) {
        if (services.svc_rows[i]["name"] == name) {
          tk.call({services.listbox, "selection", "clear", 0, "end"});
          tk.call({services.listbox, "selection", "set", static_cast<int>(i)});
          tk.call({"event", "generate", services.listbox, "<<ListboxSelect>>"});
          return static_cast<int>(i);
        }
      }
      ADD_FAILURE() << "no row " << name;
      return -1;
    };
    select("sshd");
    ASSERT_TRUE(scene.drain());
    EXPECT_EQ(services.svc_selected, "sshd");
    EXPECT_TRUE(services.boot_switch->get());
    EXPECT_EQ(cget(tk, services.boot_label, "-text"), "At boot");

    // Turning it off asks as danger with the warning; the switch waits.
    auto& ask = scene.app.confirm();
    agent.fail("service_boot", "Permission denied.");
    services.boot_switch->toggle();
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    EXPECT_TRUE(ask.danger);
    EXPECT_EQ(cget(tk, ask.heading, "-text"), "Stop starting sshd at boot?");
    EXPECT_NE(cget(tk, ask.message, "-text").find("Careful: the server relies on sshd"), std::string::npos);
    EXPECT_TRUE(services.boot_switch->get());
    scene.screenshot("server_system_ask_boot_sshd", 1100, 900);
    ask._confirm();
    // The agent refuses: the switch stays on.
    ASSERT_TRUE(scene.settle([&] { return services.booting.empty(); }));
    EXPECT_TRUE(services.boot_switch->get());
    EXPECT_EQ(agent.last_payload("service_boot"), (Json{{"name", "sshd"}, {"enable", false}}));
    EXPECT_EQ(services.svc_row("sshd").value()["boot"], "enabled");

    // Again, and the agent agrees: now it moves, and the view is read again.
    agent.fail("service_boot", "");
    answer_services(agent, "disabled");
    const int reads = agent.count("services_list");
    services.boot_switch->toggle();
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    ask._confirm();
    ASSERT_TRUE(scene.settle([&] { return services.booting.empty() && !services.boot_switch->get(); }));
    EXPECT_EQ(services.svc_row("sshd").value()["boot"], "disabled");
    ASSERT_TRUE(scene.settle(
        [&] { return agent.count("services_list") > reads && !sys.model.views["services"].busy; }));
    EXPECT_FALSE(services.boot_switch->get());

    // Turning on never warns.
    services.boot_switch->toggle();
    ASSERT_TRUE(scene.drain());
    ASSERT_TRUE(ask.is_open());
    EXPECT_FALSE(ask.danger);
    EXPECT_EQ(cget(tk, ask.message, "-text").find("Careful"), std::string::npos);
    ask.close();
    ASSERT_TRUE(scene.drain());
    EXPECT_FALSE(services.boot_switch->get());

    // A double-click opens the service's log.
    const int row = select("nginx");
    ASSERT_GE(row, 0);
    tk.call({"update"});
    const std::string bbox = tk.call({services.listbox, "bbox", row});
    std::istringstream at(bbox);
    int x = 0, y = 0;
    at >> x >> y;
    for (int i = 0; i < 2; ++i) {
      tk.call({"event", "generate", services.listbox, "<ButtonPress-1>", "-x", x + 4, "-y", y + 4});
      tk.call({"event", "generate", services.listbox, "<ButtonRelease-1>", "-x", x + 4, "-y", y + 4});
    }
    ASSERT_TRUE(scene.settle([&] { return agent.last_payload("control").is_object(); }));
    EXPECT_EQ(agent.last_payload("control")["name"], "nginx");
    EXPECT_EQ(agent.last_payload("control")["action"], "logs");
    EXPECT_EQ(page.text_viewer().name, "nginx · logs");
    page.text_viewer().close();

    // Logs: the first read with the fields as they start.
    sys.show_section("Logs");
    auto& logs = dynamic_cast<LogsSection&>(*sys.sections.at("Logs"));
    ASSERT_TRUE(scene.settle([&] { return sys.model.views["journal"].data.has_value(); }));
    EXPECT_EQ(agent.last_payload("journal"), (Json{{"lines", 200}, {"since", "1 hour ago"}}));
    EXPECT_NE(tk.call({logs.unit->path, "cget", "-values"}).find("backup-sync"), std::string::npos);
    // A read for unit nginx, priority err and the search text timeout.
    logs.unit->set("nginx");
    logs.priority->set("err");
    logs.search->set("timeout");
    logs.logs_refresh();
    ASSERT_TRUE(scene.settle([&] { return !sys.model.views["journal"].busy; }));
    EXPECT_EQ(agent.last_payload("journal"),
              (Json{{"lines", 200}, {"unit", "nginx"}, {"priority", "err"}, {"since", "1 hour ago"},
                    {"grep", "timeout"}}));
    const std::string line = cget(tk, logs.status, "-text");
    EXPECT_EQ(line.rfind("5 lines · unit nginx · priority err and worse · since 1 hour ago · matching “timeout” · read ", 0),
              0u)
        << line;
    EXPECT_EQ(tk.call({logs.view, "tag", "names", "2.0"}), "err");
    EXPECT_EQ(tk.call({logs.view, "tag", "names", "3.0"}), "warn");
    EXPECT_EQ(tk.call({logs.view, "tag", "names", "5.0"}), "");
    scene.screenshot("server_system_logs", 1100, 800);
    // A unit with a blank is refused before anything goes out.
    const int journals = agent.count("journal");
    logs.unit->set("nginx service");
    logs.logs_refresh();
    EXPECT_EQ(cget(tk, logs.status, "-foreground"), SOFT_RED);
    EXPECT_EQ(agent.count("journal"), journals);

    // Network & security: both views, a PUBLIC port and the tiles.
    sys.show_section("Network & security");
    ASSERT_TRUE(scene.settle([&] { return sys.model.views["network"].data && sys.model.views["security"].data; }));
    ASSERT_TRUE(scene.drain());
    scene.screenshot("server_system_netsec", 1100, 1000);
    auto& netsec = dynamic_cast<NetsecSection&>(*sys.sections.at("Network & security"));
    EXPECT_EQ(cget(tk, netsec.ports_note, "-text"), "2 open to the internet · 4 in all");
    EXPECT_EQ(cget(tk, netsec.ports_note, "-foreground"), AMBER);
    // A re-read that differs only in rates sets the labels and keeps the grids.
    const std::string grids = tk.call({"winfo", "children", netsec.ifaces}) + tk.call({"winfo", "children", netsec.ports});
    Json faster = *sys.model.views["network"].data;
    faster["rate"]["down_kbps"] = 96000;
    faster["established"] = 1;
    agent.set_answer("network", faster);
    sys.model.sys_load("network");
    ASSERT_TRUE(scene.settle([&] { return !sys.model.views["network"].busy; }));
    EXPECT_EQ(cget(tk, netsec.down, "-text"), "↓ 96.0 Mbit/s");
    EXPECT_EQ(cget(tk, netsec.conns, "-text"), "1 active connection");
    EXPECT_EQ(tk.call({"winfo", "children", netsec.ifaces}) + tk.call({"winfo", "children", netsec.ports}), grids);
  });
}

}  // namespace
}  // namespace pelbo
