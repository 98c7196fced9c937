#include "entry.h"

#include "base/log.h"
#include "base/numfmt.h"

namespace pelbo {

namespace {
const std::set<std::string> KNOWN_SWITCHES = {
    "--cli", "--headless", "--enable-autostart", "--disable-autostart", "--autostart-status", "--quit", "--tray",
};
}  // namespace

Switches read_switches(const std::vector<std::string>& args) {
  Switches out;
  for (const std::string& a : args)
    if (KNOWN_SWITCHES.count(a)) out.insert(a);
  return out;
}

std::vector<std::string> console_banner(const config::Settings& s) {
  const std::string rule(65, '=');
  return {
      rule,
      "[+] PELBO PC CLIENT NODE (Zero-Overhead Physical Worker)",
      "   Device Name: " + s.device_name,
      "   Device ID:   " + s.device_id,
      "   Server URL:  " + s.server_url,
      "   Heartbeat:   every " + float_repr(s.heartbeat_interval_sec) + "s",
      rule,
  };
}

int pelbo_main(const std::vector<std::string>& args) {
  const Switches sw = read_switches(args);
  // Settings first, before any other thread starts.
  config::Config& cfg = config::config();

  if (sw.count("--cli") || sw.count("--headless")) {
    for (const std::string& line : console_banner(cfg.settings())) console_print(line);
    console_print("[!] The hub engine is not part of this build yet; nothing to run.");
    return 0;
  }
  if (sw.count("--enable-autostart") || sw.count("--disable-autostart") || sw.count("--autostart-status")) {
    console_print("The autostart entry is not part of this build yet.");
    return 0;
  }
  console_print("The desktop window is not part of this build yet. Run with --cli for console mode.");
  return 0;
}

}  // namespace pelbo
