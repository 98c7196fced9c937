// The per-user autostart entry: the app starts hidden in the notification
// area whenever the user signs in. Also notices when the user switched the
// entry off in the startup-apps list, and removes the older voice
// assistant's entry that this app replaces.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelbo::autostart {

inline constexpr const char* VALUE_NAME = "ZavirOV";
inline constexpr const char* LEGACY_VALUE_NAME = "PelboVoiceAssistant";
inline constexpr const char* TRAY_ARG = "--tray";

struct AutostartStatus {
  bool enabled = false;  // an entry with a command, not switched off
  std::optional<std::string> command;
  std::string expected_command;
  bool up_to_date = false;  // command == expected_command
  bool switched_off_in_startup_apps = false;
  std::optional<std::string> legacy_command;
};

// The answer of enable and disable.
struct AutostartResult {
  bool success = false;
  bool enabled = false;
  std::optional<std::string> command;          // enable: the command written
  std::optional<std::string> replaced_legacy;  // enable: the older assistant's removed command
  std::string error;                           // a failed enable
  bool removed = false;                        // disable: whether an entry was deleted
};

// The program that the entry starts for a program file `exe`: `exe` itself,
// except for a console program (a name ending in CONSOLE_SUFFIX, such as
// ZavirOV-console.exe of a developer's build), whose entry would open a
// console window at every sign-in: for that one, the windowed program
// beside it, of the same name without the suffix (ZavirOV.exe).
std::filesystem::path startup_program(const std::filesystem::path& exe);
inline constexpr const char* CONSOLE_SUFFIX = "-console";

// The command that starts the running program (its startup_program) at
// sign-in.
std::string launch_command();
// The same form for a given executable.
std::string command_for(const std::filesystem::path& exe);

AutostartStatus status();
bool is_enabled();
// Writes the entry with `command`. When that is empty: launch_command(),
// unless the program it names is missing, which fails.
AutostartResult enable(const std::string& command = "", bool replace_legacy = true);
// Removes the entry; always succeeds. The older assistant's entry stays.
AutostartResult disable();

}  // namespace pelbo::autostart
