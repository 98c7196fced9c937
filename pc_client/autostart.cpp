#include "autostart.h"

#include <system_error>

#include "base/paths.h"
#include "platform/autostart.h"

namespace pelbo::autostart {

std::string command_for(const std::filesystem::path& exe) { return platform::startup_command_for(exe, TRAY_ARG); }

std::string launch_command() {
  std::error_code ec;
  std::filesystem::path exe = executable_path();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(exe, ec);
  return command_for(ec ? exe : resolved);
}

AutostartStatus status() {
  AutostartStatus s;
  s.command = platform::read_startup_entry(VALUE_NAME);
  s.expected_command = launch_command();
  s.up_to_date = s.command == s.expected_command;
  const bool has_command = s.command && !s.command->empty();
  s.switched_off_in_startup_apps = has_command && platform::startup_entry_switched_off(VALUE_NAME);
  s.enabled = has_command && !s.switched_off_in_startup_apps;
  s.legacy_command = platform::read_startup_entry(LEGACY_VALUE_NAME);
  return s;
}

bool is_enabled() { return status().enabled; }

AutostartResult enable(const std::string& command, bool replace_legacy) {
  AutostartResult r;
  const std::string cmd = command.empty() ? launch_command() : command;
  if (auto error = platform::write_startup_entry(VALUE_NAME, cmd)) {
    r.error = "Couldn't write the startup entry: " + *error;
    return r;
  }
  // An entry the user switched off earlier is on again.
  platform::clear_startup_switch(VALUE_NAME);
  if (replace_legacy) {
    auto legacy = platform::read_startup_entry(LEGACY_VALUE_NAME);
    if (legacy && !legacy->empty() && platform::delete_startup_entry(LEGACY_VALUE_NAME)) r.replaced_legacy = legacy;
  }
  r.success = true;
  r.enabled = true;
  r.command = cmd;
  return r;
}

AutostartResult disable() {
  AutostartResult r;
  r.removed = platform::delete_startup_entry(VALUE_NAME);
  platform::clear_startup_switch(VALUE_NAME);
  r.success = true;
  return r;
}

}  // namespace pelbo::autostart
