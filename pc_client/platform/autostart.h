// The per-user entries that start programs when the user signs in, by name.
//
// Windows: REG_SZ values under HKCU\Software\Microsoft\Windows\CurrentVersion\Run;
// the startup-apps list's switch is the binary value of the same name under
// ...\Explorer\StartupApproved\Run (bit 0 of its first byte set: switched off).
// Linux: XDG autostart files <config>/autostart/<name>.desktop, where
// <config> is $XDG_CONFIG_HOME or ~/.config; the command is the file's Exec
// line and the switch is "Hidden=true".
//
// Nothing here throws; a missing key, value or file reads as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelbo::platform {

// The entry's command; none when there is no entry.
std::optional<std::string> read_startup_entry(const std::string& name);
// Writes the entry with `command`; gives the system's error text on failure.
std::optional<std::string> write_startup_entry(const std::string& name, const std::string& command);
// Deletes the entry; false when there was none or it could not be deleted.
bool delete_startup_entry(const std::string& name);

// Whether the user switched the entry off in the system's startup-apps list.
bool startup_entry_switched_off(const std::string& name);
// Clears that switch, so the entry is on again; failures are ignored.
void clear_startup_switch(const std::string& name);

// The command line that starts `exe` with one extra argument: the path in
// double quotes, a blank and `arg`.
std::string startup_command_for(const std::filesystem::path& exe, const std::string& arg);

}  // namespace pelbo::platform
