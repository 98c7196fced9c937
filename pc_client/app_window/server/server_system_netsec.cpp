#include "app_window/server/server_system_netsec.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "app_window/server/server_format.h"
#include "app_window/toolkit.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tk/palette.h"

namespace pelbo {

namespace {

constexpr size_t PROCESS_LIMIT = 40;
constexpr size_t LIST_LINE_LIMIT = 130;

// The first character in upper case and the rest in lower case.
std::string capitalised(std::string_view s) {
  std::u32string cps = utf8::decode(s);
  for (size_t i = 0; i < cps.size(); ++i) {
    cps[i] = static_cast<char32_t>(i == 0 ? u_toupper(static_cast<UChar32>(cps[i]))
                                          : u_tolower(static_cast<UChar32>(cps[i])));
  }
  return utf8::encode(cps);
}

// The items of a list member as texts.
std::vector<std::string> texts(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& item : list) out.push_back(text(item));
  return out;
}

std::vector<const Json*> objects(const Json& list) {
  std::vector<const Json*> out;
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

}  // namespace

std::string fmt_thousands(const Json& value) {
  const auto v = num(value);
  const double whole = v && std::isfinite(*v) ? round_half_even(*v) : 0.0;
  std::string digits = fixed(std::fabs(whole), 0);
  for (auto i = static_cast<long long>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return (whole < 0 ? "-" : "") + digits;
}

std::pair<std::string, std::string> ssh_setting(std::string_view kind, const Json& value) {
  const std::string raw = value.is_null() ? std::string("unknown") : text(value);
  const std::string v = to_lower_ascii(trim(raw));
  if (kind == "password") {
    if (v == "yes") return {"On", AMBER};
    if (v == "no") return {"Off · keys only", GREEN};
    return {capitalised(v), DIM};
  }
  if (kind == "root") {
    if (v == "no") return {"Off", GREEN};
    if (v == "prohibit-password" || v == "without-password") return {"Keys only", GREEN};
    if (v == "forced-commands-only") return {"Forced commands only", GREEN};
    if (v == "yes") return {"On", RED};
    return {capitalised(v), DIM};
  }
  if (kind == "fail2ban") {
    if (v == "active") return {"Active", GREEN};
    return {capitalised(v), AMBER};
  }
  return {raw, DIM};
}

std::string connections_text(const Json& established) {
  const auto n = num(established);
  if (!n || !std::isfinite(*n)) return "";
  const std::string whole = fmt_thousands(established);
  return whole + " active connection" + (whole == "1" ? "" : "s");
}

std::string network_note(bool has_data) {
  return has_data ? "Live · every " + fixed(SERVER_NETWORK_REFRESH_SEC, 0) + " s" : "";
}

ColoredText waiting_text(bool busy, const std::string& error, const std::string& busy_text) {
  if (busy) return {busy_text, MUTED};
  if (!error.empty()) return {error, SOFT_RED};
  return {"Not checked yet.", MUTED};
}

std::vector<InterfaceRow> interface_rows(const Json& network) {
  std::vector<InterfaceRow> rows;
  for (const Json* i : objects(member(network, "interfaces"))) {
    InterfaceRow r;
    r.name = text(member(*i, "interface"));
    if (r.name.empty()) r.name = "?";
    r.state = to_upper_ascii(text(member(*i, "state")));
    if (r.state.empty()) r.state = "?";
    r.state_color = r.state == "UP" ? GREEN : r.state == "DOWN" ? RED : DIM;
    std::vector<std::string> addresses;
    for (auto& a : texts(member(*i, "addresses"))) {
      if (!a.empty()) addresses.push_back(std::move(a));
    }
    r.addresses = addresses.empty() ? "no address" : join(addresses, "   ");
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<PortRow> port_rows(const Json& network) {
  std::vector<PortRow> rows;
  for (const Json* p : objects(member(network, "listening"))) {
    PortRow r;
    r.port = text(member(*p, "port"));
    if (r.port.empty()) r.port = "?";
    r.proto = text(member(*p, "proto"));
    r.address = text(member(*p, "address"));
    if (r.address.empty()) r.address = "*";
    std::string process = text(member(*p, "process"));
    if (process.empty()) process = "?";
    if (const std::string pid = text(member(*p, "pid")); !pid.empty()) process += " (" + pid + ")";
    r.process = ellipsize(process, PROCESS_LIMIT);
    r.is_public = member(*p, "public") == true;
    rows.push_back(std::move(r));
  }
  return rows;
}

ColoredText ports_note(const std::vector<PortRow>& ports) {
  const auto open = std::count_if(ports.begin(), ports.end(), [](const PortRow& p) { return p.is_public; });
  return {std::to_string(open) + " open to the internet · " + std::to_string(ports.size()) + " in all",
          open ? AMBER : GREEN};
}

std::string network_signature(const Json& network, bool busy, const std::string& error) {
  const bool has_data = !network.is_null();
  Json sig = Json::array({has_data, busy && !has_data, has_data ? std::string() : error});
  Json interfaces = Json::array();
  for (const Json* i : objects(member(network, "interfaces"))) {
    interfaces.push_back(Json::array({member(*i, "interface"), member(*i, "state"), member(*i, "addresses")}));
  }
  Json ports = Json::array();
  for (const Json* p : objects(member(network, "listening"))) {
    ports.push_back(Json::array({member(*p, "proto"), member(*p, "address"), member(*p, "port"),
                                 member(*p, "public"), member(*p, "process"), member(*p, "pid")}));
  }
  sig.push_back(std::move(interfaces));
  sig.push_back(std::move(ports));
  return dump_json(sig);
}

std::vector<SecurityTile> security_tiles(const Json& security) {
  const Json& failed = member(security, "failed_ssh_24h");
  const std::string count = fmt_thousands(failed);
  std::vector<SecurityTile> tiles;
  tiles.push_back({"Failed SSH logins · 24 h", count, count == "0" ? GREEN : AMBER});
  const auto add = [&](std::string title, std::string_view kind, const char* key) {
    auto [words, color] = ssh_setting(kind, member(security, key));
    tiles.push_back({std::move(title), std::move(words), std::move(color)});
  };
  add("SSH password login", "password", "ssh_password_login");
  add("Root login over SSH", "root", "root_login");
  add("fail2ban", "fail2ban", "fail2ban");
  return tiles;
}

std::vector<SecurityList> security_lists(const Json& security) {
  std::vector<std::pair<std::string, std::string>> attackers;  // (address, attempts)
  size_t widest = 0;
  for (const Json* a : objects(member(security, "top_attackers"))) {
    std::string ip = text(member(*a, "ip"));
    if (ip.empty()) continue;
    widest = std::max(widest, utf8::length(ip));
    attackers.emplace_back(std::move(ip), fmt_thousands(member(*a, "attempts")));
  }
  SecurityList from{"MOST FAILED LOGINS FROM · 24 h", {}, "No failed logins."};
  for (const auto& [ip, attempts] : attackers) {
    from.lines.push_back(cut_text(pad_right(ip, widest) + "  " + pad_left(attempts, 6) + " attempts", LIST_LINE_LIMIT));
  }
  auto lines_of = [&](const char* key) {
    std::vector<std::string> lines;
    for (const auto& line : texts(member(security, key))) lines.push_back(cut_text(line, LIST_LINE_LIMIT));
    return lines;
  };
  return {std::move(from),
          {"LOGGED IN NOW", lines_of("logged_in"), "Nobody is logged in."},
          {"RECENT LOGINS", lines_of("recent_logins"), "No recent logins recorded."}};
}

}  // namespace pelbo
