// The System tab's Network & security section without the toolkit: the
// live rates and counts, the interface and port rows with their signature,
// the ports note, the SSH settings' words and colours, the security tiles
// and the three lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_window/server/server_system_services.h"
#include "base/json.h"

namespace pelbo {

// A whole number with "," between groups of three digits: 1,500.
std::string fmt_thousands(const Json& value);

// The words and colour of an SSH setting; GREEN marks the safe choice.
// `kind` is "password", "root" or "fail2ban".
std::pair<std::string, std::string> ssh_setting(std::string_view kind, const Json& value);

// "{n} active connection{s}"; empty when the count is missing.
std::string connections_text(const Json& established);
// "Live · every 15 s" with data, else empty.
std::string network_note(bool has_data);

// What a view shows in its place while it has no data.
ColoredText waiting_text(bool busy, const std::string& error, const std::string& busy_text = "Loading…");

struct InterfaceRow {
  std::string name, state, state_color, addresses;
};
std::vector<InterfaceRow> interface_rows(const Json& network);

struct PortRow {
  std::string port, proto, address, process;
  bool is_public = false;
};
std::vector<PortRow> port_rows(const Json& network);
// "{n} open to the internet · {n} in all": AMBER with a public port, else GREEN.
ColoredText ports_note(const std::vector<PortRow>& ports);

// The grids' signature: the interfaces' and ports' fields, whether there is
// data, busy without data and the error without data.
std::string network_signature(const Json& network, bool busy, const std::string& error);

struct SecurityTile {
  std::string title, value, color;
  bool operator==(const SecurityTile&) const = default;
};
std::vector<SecurityTile> security_tiles(const Json& security);

// One of the security lists: its title, its lines, or its empty text.
struct SecurityList {
  std::string title;
  std::vector<std::string> lines;
  std::string empty;
};
std::vector<SecurityList> security_lists(const Json& security);

}  // namespace pelbo
