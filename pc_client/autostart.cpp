#include "autostart.h"

#include <system_error>

#include "base/paths.h"
#include "base/text.h"
#include "platform/autostart.h"

namespace pelbo::autostart {

std::string command_for(const std::filesystem::path& exe) { return platform::startup_command_for(exe, TRAY_ARG); }

std::filesystem::path startup_program(const std::filesystem::path& exe) {
  const std::string stem = path_utf8(exe.stem());
  const std::string suffix = CONSOLE_SUFFIX;
  if (stem.size() <= suffix.size() || to_lower_ascii(stem.substr(stem.size() - suffix.size())) != suffix) return exe;
  return exe.parent_path() / utf8_path(stem.substr(0, stem.size() - suffix.size()) + path_utf8(exe.extension()));
}

namespace {

std::filesystem::path running_startup_program() {
  std::error_code ec;
  std::filesystem::path exe = executable_path();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(exe, ec);
  return startup_program(ec ? exe : resolved);
}

}  // namespace

std::string launch_command() { return command_for(running_startup_program()); }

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
  if (command.empty()) {
    const std::filesystem::path program = running_startup_program();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec)) {
      r.error = "Couldn't write the startup entry: " + path_utf8(program) +
                " is missing, and starting this console program instead would open a console window at every "
                "sign-in.";
      return r;
    }
  }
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
