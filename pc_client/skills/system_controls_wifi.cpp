// Wi-Fi through `netsh wlan` and the radio script. Connecting only joins a
// network this PC has already saved: passwords are never handled.
#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "skills/system_controls.h"
#include "skills/system_controls_run.h"

namespace pelbo::system_controls {

using namespace detail;

namespace {

constexpr double NETSH_TIMEOUT = 10;
constexpr int CONNECT_POLLS = 8;
constexpr double CONNECT_POLL_SEC = 1;
constexpr size_t MAX_SSID_CHARS = 100;

const Regex NEARBY_RX(R"(^\s*SSID\s+\d+\s*:\s*(.*?)\s*$)");

// `netsh wlan <words>`: its output, read in the console's code page.
std::string netsh(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"netsh", "wlan"};
  argv.insert(argv.end(), words.begin(), words.end());
  ToolOutput r = run_tool(argv, {}, NETSH_TIMEOUT, true);
  if (r.exit_code != 0) {
    std::string line = first_line(r.out);
    if (line.empty()) line = first_line(r.err);
    throw SkillError(line.empty() ? "Windows couldn't do that with Wi-Fi." : line);
  }
  return r.out;
}

// A secondary reading that is empty when netsh fails.
template <class T>
T read_or_empty(T (*parse)(std::string_view), const std::vector<std::string>& words) {
  try {
    return parse(netsh(words));
  } catch (const SkillError&) {
    return T{};
  }
}

std::vector<std::string> saved_profiles() { return read_or_empty(parse_saved_profiles, {"show", "profiles"}); }
std::vector<std::string> nearby_networks() { return read_or_empty(parse_nearby, {"show", "networks"}); }
Connection current_connection() { return read_or_empty(parse_connection, {"show", "interfaces"}); }

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void add_once(std::vector<std::string>& list, std::string item) {
  if (!item.empty() && !contains(list, item)) list.push_back(std::move(item));
}

std::vector<std::string> first(const std::vector<std::string>& list, size_t n) {
  return {list.begin(), list.begin() + std::min(n, list.size())};
}

Json or_null(const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); }

// Lines of netsh output, without their line ends.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out = split(text, '\n');
  for (std::string& line : out) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return out;
}

Json wifi_status() {
  RadioReading reading = read_radios("WiFi");
  if (reading.radios.empty()) return ok("This PC has no Wi-Fi adapter.", {{"available", false}});
  std::string summary = radio_summary(reading);
  Connection c = summary == "on" ? current_connection() : Connection{};
  std::string message;
  if (summary == "off") {
    message = "Wi-Fi is off.";
  } else if (!c.ssid.empty()) {
    message = "Wi-Fi is on and connected to " + c.ssid + (c.signal.empty() ? "" : " (signal " + c.signal + ")") + ".";
  } else {
    message = "Wi-Fi is on but not connected to a network.";
  }
  return ok(message, {{"available", true},
                      {"radio", summary},
                      {"connected", !c.ssid.empty()},
                      {"ssid", or_null(c.ssid)},
                      {"signal", or_null(c.signal)}});
}

Json wifi_list() {
  std::vector<std::string> saved = first(saved_profiles(), MAX_LIST);
  std::vector<std::string> nearby = nearby_networks();
  Connection c = current_connection();
  Json networks = Json::array();
  for (const std::string& name : saved) networks.push_back({{"ssid", name}, {"saved", true}, {"in_range", contains(nearby, name)}});
  size_t others = 0;
  for (const std::string& name : nearby) {
    if (contains(saved, name) || others == MAX_LIST) continue;
    networks.push_back({{"ssid", name}, {"saved", false}, {"in_range", true}});
    ++others;
  }
  std::string message =
      saved.empty() ? "No Wi-Fi networks are saved on this PC." : "Saved Wi-Fi networks: " + join(saved, ", ") + ".";
  return ok(message, {{"current", or_null(c.ssid)},
                      {"saved", saved},
                      {"nearby", first(nearby, MAX_LIST)},
                      {"networks", networks}});
}

Json wifi_connect(const Json& payload, const Host& host) {
  for (const char* key : {"password", "key", "passphrase", "psk"}) {
    if (given(member(payload, key)))
      throw SkillError("I never handle Wi-Fi passwords. I can only join a network this PC has already saved.");
  }
  std::string wanted = wanted_text(payload, "ssid", "name");
  if (wanted.empty() || utf8::length(wanted) > MAX_SSID_CHARS)
    throw SkillError("Which saved Wi-Fi network should I connect to?");

  std::vector<std::string> saved = saved_profiles();
  auto profile = match_name(wanted, saved, "saved Wi-Fi network");
  if (!profile)
    throw SkillError("This PC hasn't saved a Wi-Fi network called '" + cut(wanted, 60) + "' (saved: " +
                     listing(saved, 10) + "). Connect to it once in Windows first, then I can switch to it.");
  if (unsafe_name(*profile)) throw SkillError("I can't safely connect to a network with that name from here.");

  try {
    netsh({"connect", "name=" + *profile});
  } catch (const SkillError& e) {
    bool off = false;
    try {
      off = radio_summary(read_radios("WiFi")) == "off";
    } catch (const SkillError&) {
    }
    if (off) throw SkillError("Wi-Fi is off. Turn it on first, then ask me to connect.");
    throw SkillError("Windows couldn't start connecting to " + *profile + ": " + e.what());
  }

  const std::string folded = lower(*profile);
  for (int i = 0; i < CONNECT_POLLS; ++i) {
    sleeper_of(host).sleep_for(CONNECT_POLL_SEC);
    Connection c = current_connection();
    if (c.ssid.empty()) continue;
    if (lower(c.ssid) == folded || (!c.profile.empty() && lower(c.profile) == folded))
      return ok("Connected to " + c.ssid + ".", {{"ssid", c.ssid}, {"pending", false}});
  }
  return ok("I asked Windows to connect to " + *profile + ", but it hasn't confirmed yet. Check again in a moment.",
            {{"ssid", nullptr}, {"pending", true}});
}

}  // namespace

std::vector<std::string> parse_saved_profiles(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& line : lines(text)) {
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || trim(line.substr(0, colon)).empty()) continue;
    std::string name = trim(line.substr(colon + 1));
    if (!name.starts_with("<")) add_once(names, std::move(name));
  }
  return names;
}

std::vector<std::string> parse_nearby(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& line : lines(text)) {
    if (auto m = NEARBY_RX.search(line)) add_once(names, m->str(1));
  }
  return names;
}

Connection parse_connection(std::string_view text) {
  Connection c;
  for (const std::string& line : lines(text)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = to_lower_ascii(trim(line.substr(0, colon)));
    std::string value = trim(line.substr(colon + 1));
    if (value.empty()) continue;
    if (c.ssid.empty()) {
      if (key == "ssid") c.ssid = value;
    } else if (key == "signal" && c.signal.empty()) {
      c.signal = value;
    } else if (key == "profile" && c.profile.empty()) {
      c.profile = value;
    }
  }
  return c;
}

Json wifi_control(const Json& payload, const Host& host) {
  return answer(host, [&] {
    std::string action = action_of(payload, {"status", "list", "on", "off", "connect"}, "Wi-Fi");
    if (action == "status") return wifi_status();
    if (action == "list") return wifi_list();
    if (action == "on") {
      switch_radios("WiFi", "Wi-Fi", true);
      return ok("Wi-Fi is on. It may take a few seconds to reconnect.", {{"radio", "on"}});
    }
    if (action == "off") {
      switch_radios("WiFi", "Wi-Fi", false);
      return ok(
          "Wi-Fi is off. If this PC reaches Pelbo over Wi-Fi it will go offline, and Pelbo can't turn Wi-Fi back on "
          "from afar.",
          {{"radio", "off"}});
    }
    return wifi_connect(payload, host);
  });
}

}  // namespace pelbo::system_controls
