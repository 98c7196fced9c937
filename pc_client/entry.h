// The program's entry: reads the switches and decides what this launch does:
// console mode, the autostart switches, `--quit`, handing over to a running
// copy, the first sign-in, or the desktop window.
#pragma once

#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "config.h"
#include "instance.h"

namespace pelbo {

// The arguments after the program name, as a set of words: order and
// repetition do not matter, and words that are not switches are ignored.
using Switches = std::set<std::string>;
Switches read_switches(const std::vector<std::string>& args);

// The seven-line console banner.
std::vector<std::string> console_banner(const config::Settings& settings);

// The pieces of other modules that a launch starts. main() fills them in;
// default_entry_hooks() stands in for a piece this build lacks.
struct EntryHooks {
  // Installs the crash reporter. Anything it throws is ignored.
  std::function<void()> install_crash_reporter;
  // Console mode's hub engine, made without callbacks from `settings`; runs
  // its loop on this thread until `stop` is requested (Ctrl+C) or the hub
  // closes with code 4000.
  std::function<void(const config::Settings& settings, std::stop_token stop)> run_console_engine;
  // The sign-in window, on this thread until it closes: true once a device
  // key was saved.
  std::function<bool(const std::string& device_id, const std::string& device_name, const std::string& default_hub)>
      run_setup;
  // The desktop window's main: takes over `instance`, which holds the lock,
  // and returns when the window has quit.
  std::function<void(bool start_hidden, SingleInstance& instance)> run_window;
};

// The crash reporter installs nothing; the engine and the windows each say
// in one sentence that they are not part of this build yet.
EntryHooks default_entry_hooks();

// One launch; gives the exit code.
int pelbo_main(const std::vector<std::string>& args, const EntryHooks& hooks = default_entry_hooks());

// The steps of a launch.

// Shows a text to the user: printed when the launch had a console, else in a
// message box "Pelbo PC" (printed after all when no box can be shown).
void _tell(const std::string& text);
// Carries out the autostart switches and gives the exit code.
int _autostart_command(const Switches& switches);
// Starts a fresh copy of the program with `args`; inherits no handles and is
// not waited for. False when it could not be started.
bool _relaunch(const std::vector<std::string>& args);
// Opens the log file in the data folder when the process has no console.
void _log_to_file_without_console(const std::vector<std::string>& args);
// Console mode: the banner, then the engine on this thread until it ends;
// after Ctrl+C an empty line and "Exiting Pelbo PC Client.".
void run_pc_client(const config::Settings& settings, const EntryHooks& hooks);

// The log file's header: "==== Pelbo PC <local time> pid <pid> args [...] ====".
std::string log_header(const std::string& local_time, long long pid, const std::vector<std::string>& args);

inline constexpr const char* LOG_FILE = "pelbo-pc.log";
inline constexpr const char* OLD_LOG_FILE = "pelbo-pc.old.log";
inline constexpr unsigned long long LOG_ROTATE_BYTES = 2'000'000;

}  // namespace pelbo
