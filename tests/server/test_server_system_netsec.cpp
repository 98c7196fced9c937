// The Network & security section's rules: the SSH settings' words and
// colours, thousands separators, the live labels, the interface and port
// rows with the ports note, the grids' signature, and the security tiles
// and lists.
#include <gtest/gtest.h>

#include "app_window/server/server_system_netsec.h"
#include "tk/palette.h"

namespace pelbo {
namespace {

using Words = std::pair<std::string, std::string>;

TEST(ServerSystemNetsec, SshSettingsInWordsAndColours) {
  const struct {
    const char* kind;
    Json value;
    Words words;
  } cases[] = {
      {"password", "yes", {"On", AMBER}},
      {"password", " NO ", {"Off · keys only", GREEN}},
      {"password", "maybe", {"Maybe", DIM}},
      {"root", "no", {"Off", GREEN}},
      {"root", "prohibit-password", {"Keys only", GREEN}},
      {"root", "without-password", {"Keys only", GREEN}},
      {"root", "forced-commands-only", {"Forced commands only", GREEN}},
      {"root", "Yes", {"On", RED}},
      {"root", "ÉTRANGE", {"Étrange", DIM}},
      {"fail2ban", "active", {"Active", GREEN}},
      {"fail2ban", "inactive", {"Inactive", AMBER}},
      {"fail2ban", Json(), {"Unknown", AMBER}},
      {"password", Json(), {"Unknown", DIM}},
      {"other", " As Is ", {" As Is ", DIM}},
  };
  for (const auto& c : cases) EXPECT_EQ(ssh_setting(c.kind, c.value), c.words) << c.kind << " " << c.value.dump();
}

TEST(ServerSystemNetsec, CountsAndLiveLabels) {
  const std::pair<Json, const char*> counts[] = {{0, "0"},         {999, "999"},         {1500, "1,500"},
                                                 {1234567, "1,234,567"}, {-4200, "-4,200"}, {Json(), "0"},
                                                 {"2000", "2,000"}, {12.6, "13"}};
  for (const auto& [value, shown] : counts) EXPECT_EQ(fmt_thousands(value), shown) << value.dump();
  EXPECT_EQ(connections_text(1), "1 active connection");
  EXPECT_EQ(connections_text(0), "0 active connections");
  EXPECT_EQ(connections_text(2345), "2,345 active connections");
  EXPECT_EQ(connections_text(Json()), "");
  EXPECT_EQ(network_note(true), "Live · every 15 s");
  EXPECT_EQ(network_note(false), "");
  EXPECT_EQ(waiting_text(true, "x"), (ColoredText{"Loading…", MUTED}));
  EXPECT_EQ(waiting_text(false, "Nope."), (ColoredText{"Nope.", SOFT_RED}));
  EXPECT_EQ(waiting_text(false, ""), (ColoredText{"Not checked yet.", MUTED}));
}

Json network() {
  return Json{{"rate", {{"down_kbps", 820}, {"up_kbps", 64}}},
              {"established", 12},
              {"interfaces", Json::array({Json{{"interface", "eth0"}, {"state", "up"},
                                               {"addresses", Json::array({"10.0.0.5/24", "fe80::1/64"})}},
                                          Json{{"state", "unknown"}}, Json("junk")})},
              {"listening", Json::array({Json{{"port", 22}, {"proto", "tcp"}, {"address", "0.0.0.0"}, {"public", true},
                                              {"process", "sshd"}, {"pid", 912}},
                                         Json{{"port", "5432"}, {"proto", "tcp"}, {"address", "127.0.0.1"},
                                              {"process", std::string(45, 'p')}},
                                         Json{{"proto", "udp"}, {"public", true}}, Json(3)})}};
}

TEST(ServerSystemNetsec, InterfaceAndPortRows) {
  const auto ifs = interface_rows(network());
  ASSERT_EQ(ifs.size(), 2u);
  EXPECT_EQ(ifs[0].name, "eth0");
  EXPECT_EQ(ifs[0].state, "UP");
  EXPECT_EQ(ifs[0].state_color, GREEN);
  EXPECT_EQ(ifs[0].addresses, "10.0.0.5/24   fe80::1/64");
  EXPECT_EQ(ifs[1].name, "?");
  EXPECT_EQ(ifs[1].state, "UNKNOWN");
  EXPECT_EQ(ifs[1].state_color, DIM);
  EXPECT_EQ(ifs[1].addresses, "no address");

  const auto ports = port_rows(network());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].port, "22");
  EXPECT_EQ(ports[0].process, "sshd (912)");
  EXPECT_TRUE(ports[0].is_public);
  EXPECT_EQ(ports[1].process, std::string(39, 'p') + "…");
  EXPECT_FALSE(ports[1].is_public);
  EXPECT_EQ(ports[2].port, "?");
  EXPECT_EQ(ports[2].address, "*");
  EXPECT_EQ(ports[2].process, "?");
  EXPECT_EQ(ports_note(ports), (ColoredText{"2 open to the internet · 3 in all", AMBER}));
  EXPECT_EQ(ports_note({ports[1]}), (ColoredText{"0 open to the internet · 1 in all", GREEN}));
}

TEST(ServerSystemNetsec, TheGridsSignatureIgnoresTheRates) {
  Json a = network();
  Json b = network();
  b["rate"]["down_kbps"] = 9000;
  b["established"] = 40;
  EXPECT_EQ(network_signature(a, false, ""), network_signature(b, false, ""));
  b["listening"][0]["public"] = false;
  EXPECT_NE(network_signature(a, false, ""), network_signature(b, false, ""));
  // With data, busy and an error do not count; without, they do.
  EXPECT_EQ(network_signature(a, true, "x"), network_signature(a, false, ""));
  EXPECT_NE(network_signature(Json(), true, ""), network_signature(Json(), false, ""));
  EXPECT_NE(network_signature(Json(), false, "x"), network_signature(Json(), false, ""));
}

TEST(ServerSystemNetsec, SecurityTilesAndLists) {
  const Json view = {{"failed_ssh_24h", 1500},
                     {"ssh_password_login", "no"},
                     {"root_login", "prohibit-password"},
                     {"top_attackers", Json::array({Json{{"ip", "203.0.113.9"}, {"attempts", 1200}},
                                                    Json{{"attempts", 5}}, Json{{"ip", "::1"}, {"attempts", 3}}})},
                     {"logged_in", Json::array({"root     pts/0   2026-12-27 01:02 (198.51.100.4)"})},
                     {"recent_logins", Json::array({std::string(140, 'r')})}};
  EXPECT_EQ(security_tiles(view), (std::vector<SecurityTile>{{"Failed SSH logins · 24 h", "1,500", AMBER},
                                                              {"SSH password login", "Off · keys only", GREEN},
                                                              {"Root login over SSH", "Keys only", GREEN},
                                                              {"fail2ban", "Unknown", AMBER}}));
  EXPECT_EQ(security_tiles(Json::object())[0], (SecurityTile{"Failed SSH logins · 24 h", "0", GREEN}));

  const auto lists = security_lists(view);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].title, "MOST FAILED LOGINS FROM · 24 h");
  // Addresses padded to the longest, attempts right-aligned in six.
  EXPECT_EQ(lists[0].lines, (std::vector<std::string>{"203.0.113.9   1,200 attempts", "::1" + std::string(15, ' ') + "3 attempts"}));
  // Monospace lines keep their blanks.
  EXPECT_EQ(lists[1].lines, (std::vector<std::string>{"root     pts/0   2026-12-27 01:02 (198.51.100.4)"}));
  EXPECT_EQ(lists[2].lines, (std::vector<std::string>{std::string(129, 'r') + "…"}));
  const auto empty = security_lists(Json::object());
  EXPECT_EQ(empty[0].empty, "No failed logins.");
  EXPECT_EQ(empty[1].empty, "Nobody is logged in.");
  EXPECT_EQ(empty[2].empty, "No recent logins recorded.");
  EXPECT_TRUE(empty[0].lines.empty() && empty[1].lines.empty() && empty[2].lines.empty());
}

}  // namespace
}  // namespace pelbo
