// Skill module `system_controls`: Wi-Fi, Bluetooth, the screen mode and
// printers (wifi_control, bluetooth_control, display_control,
// printer_control), through Windows' own tools: netsh, DisplaySwitch.exe and
// fixed PowerShell scripts.
//
// Nothing the hub sends is spliced into a script or a command line: network
// and printer names must be names Windows itself lists, a file to print must
// be a real document inside the user's profile, and values reach the scripts
// only through PELBO_* environment variables. Wi-Fi passwords are never
// handled. No state is kept; every call asks Windows afresh.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "skills/skill.h"

namespace pelbo::system_controls {

// ---- Constants ----------------------------------------------------------------

inline constexpr double PS_TIMEOUT = 15;  // seconds
inline constexpr size_t MAX_LIST = 40;    // longest list returned
extern const std::vector<std::string> PRINT_EXTENSIONS;
inline constexpr std::uintmax_t PRINT_MAX_BYTES = 104857600;  // 100 MiB
// Folder names, lower case, under which nothing is printed.
extern const std::vector<std::string> PRIVATE_DIRS;

struct DisplayMode {
  std::string action;    // "internal", "clone", "extend", "external"
  std::string flag;      // DisplaySwitch.exe's switch
  std::string sentence;  // the answer's opening sentence
};
extern const std::vector<DisplayMode> DISPLAY_MODES;

// The fixed PowerShell scripts. Each begins with its marker comment line,
// then sets UTF-8 output without a byte order mark; each stops at its first
// error. Values reach them only through PELBO_* variables.
extern const std::string RADIO_SCRIPT;        // PELBO_RADIO_KIND, PELBO_RADIO_STATE
extern const std::string BLUETOOTH_SCRIPT;
extern const std::string DISPLAY_SCRIPT;
extern const std::string PRINTERS_SCRIPT;
extern const std::string SET_DEFAULT_SCRIPT;  // PELBO_PRINTER
extern const std::string PRINT_SCRIPT;        // PELBO_PATH, PELBO_PRINTER

// A failure with a sentence that is safe to show the user unchanged; every
// handler answers it as `success` false with the sentence as `error`.
class SkillError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Handlers -----------------------------------------------------------------

// What the handlers depend on besides Windows' tools.
struct Host {
  bool windows = false;        // the handlers only work on Windows
  Sleeper* sleeper = nullptr;  // waits between steps; the real sleeper when null
};
// This program's host: Windows when built for it.
Host system_host();

Json wifi_control(const Json& payload, const Host& host = system_host());
Json bluetooth_control(const Json& payload, const Host& host = system_host());
Json display_control(const Json& payload, const Host& host = system_host());
Json printer_control(const Json& payload, const Host& host = system_host());

// The module's SKILLS table: the four handlers.
skills::SkillTable SKILLS();

// ---- Radios -------------------------------------------------------------------

struct Radio {
  std::string name;   // the radio's name, or its kind when it has none
  std::string state;  // "On", "Off", ...; "Unknown" when it has none
};

struct RadioReading {
  std::string access;                // "Allowed", "DeniedByUser", ...; empty when none
  std::vector<std::string> changed;  // the access status of each switch request
  std::vector<Radio> radios;         // only radios of the asked kind
};

// `kind` "WiFi" or "Bluetooth"; `set_to` "" (only read), "On" or "Off".
RadioReading read_radios(const std::string& kind, const std::string& set_to = "");
// "on" when any radio is on, else "off" when any is off, else "unknown".
std::string radio_summary(const RadioReading& reading);
// Turns the radios of `kind` on or off; `label` is "Wi-Fi" or "Bluetooth".
// Throws SkillError with the sentence why they did not take the state.
void switch_radios(const std::string& kind, const std::string& label, bool on);

// ---- Screens ------------------------------------------------------------------

struct Screen {
  bool primary = false;
  long long width = 0;
  long long height = 0;
};

struct DisplayReading {
  std::vector<Screen> screens;  // the primary first, the others in the system's order
  std::vector<std::string> adapters;
};

DisplayReading read_displays();
// "2 screens in use: 2560x1440 (main), 1920x1080." or "Windows reports no screens."
std::string describe_screens(const std::vector<Screen>& screens);

// ---- Printers -----------------------------------------------------------------

struct Printer {
  std::string name;
  bool is_default = false;
  std::string status;
  std::string driver;
};

// The installed printers; rows without a name are dropped.
std::vector<Printer> read_printers();

// The real path of a file that may be printed, or SkillError with the
// reason it may not.
std::string check_print_path(std::string_view raw);

// The path rules that look only at the text (before the file system is
// asked): the cleaned text, or SkillError.
std::string clean_print_path(std::string_view raw);

// ---- Names and Wi-Fi ------------------------------------------------------------

// The entry of `known` that `wanted` (trimmed) means: an exact entry, else
// the one entry equal to it ignoring case. Several such entries throw
// SkillError asking which one (`what` names the kind of name); none gives
// no value.
std::optional<std::string> match_name(std::string_view wanted, const std::vector<std::string>& known,
                                      std::string_view what);

struct Connection {
  std::string ssid;     // empty: not connected
  std::string signal;   // such as "90%"; empty when unknown
  std::string profile;  // empty when unknown
};

// Readers of `netsh wlan` output, in any system language.
std::vector<std::string> parse_saved_profiles(std::string_view text);  // "show profiles"
std::vector<std::string> parse_nearby(std::string_view text);          // "show networks"
Connection parse_connection(std::string_view text);                    // "show interfaces"

}  // namespace pelbo::system_controls
