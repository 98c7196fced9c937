// The System tab's Services & jobs section without the toolkit: which
// systemd services the list shows and in what order, their monospace
// lines, the count note, the selection line, the controls' states, the boot
// switch and its question, and the scheduled jobs' text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace pelbo {

// The services the server relies on: turning off the boot start of one asks
// with a warning. Names are compared exactly.
inline constexpr std::array<std::string_view, 7> BOOT_CRITICAL = {
    "sshd", "nginx", "docker", "amazon-ssm-agent", "chronyd", "systemd-networkd", "NetworkManager"};
bool boot_critical(std::string_view name);

// The text padded with blanks to `width` characters (code points); longer
// text is left as it is. `pad_left` puts the blanks first.
std::string pad_right(std::string_view text, size_t width);
std::string pad_left(std::string_view text, size_t width);
// At most `limit` characters: longer text keeps its first limit - 1 (at
// least 1) and "…". White space stays as it is, for monospace columns.
std::string cut_text(std::string_view text, size_t limit);

// The rows of a services view that the section shows: objects with a name.
std::vector<Json> service_rows(const Json& view);
// The row with exactly that name; none when there is none.
std::optional<Json> service_row(const Json& view, std::string_view name);

// true for "enabled" and "enabled-runtime", false for "disabled" (in any
// case); none for every other state: the boot start cannot be switched.
std::optional<bool> boot_state(const Json& boot);

// The rows to list for a filter text: objects with a name whose name or
// description contains the filter (white space collapsed, in any case);
// failed ones first, then active ones, then the rest, each group by name in
// any case.
std::vector<Json> filter_services(const std::vector<Json>& rows, std::string_view filter);
std::vector<Json> filter_services(const Json& rows, std::string_view filter);

// One list line: the name cut and padded to `width`, the state to 20, the
// boot state to 9 and the description to 70, two blanks apart. With
// `columns`, the characters the list shows across, the description is cut
// further to what is left of them, and left out when not two are.
std::string service_line(const Json& row, int width, std::optional<int> columns = std::nullopt);
// The list's name column: the longest listed name, kept within 14 to 32.
int service_name_width(const std::vector<Json>& listed);
// The head line over the list for that name column.
std::string services_head(int width);
// A list line's colour for the row's active state.
std::string service_line_color(const Json& active);

struct ColoredText {
  std::string text, color;
  bool operator==(const ColoredText&) const = default;
};
// "{n} running · {n} failed · {n} in all" over all services; SOFT_RED when
// any failed; empty without services.
ColoredText services_count_note(const std::vector<Json>& all);
// The single line of an empty list, indented: why nothing is listed.
ColoredText services_empty_line(bool has_services, bool busy, const std::string& error);

// The controls under the list for the selected row (none: no row).
struct ServiceControls {
  ColoredText selection;
  bool logs = false, start = false, stop = false, restart = false;
  std::string busy_text;  // the Start, Stop and Restart texts while a control runs; else empty
  bool switch_on = false, switch_enabled = false;
  std::string switch_label = "At boot";
};
ServiceControls service_controls(const std::optional<Json>& row, bool ready, bool controlling, bool booting);

// The question before a boot change.
struct BootQuestion {
  std::string heading, message, button;
  bool danger = false;
};
BootQuestion boot_question(std::string_view name, bool enable);
// The sentence after a good boot change: the agent's message, else our own.
std::string boot_done_text(const Json& result, std::string_view name, bool enable);

// The scheduled jobs' text as (text, tag) chunks and its count note; the
// note is empty without data.
struct TimersText {
  std::vector<std::pair<std::string, std::string>> chunks;
  std::string note;
};
TimersText timers_text(const Json& view, bool busy, const std::string& error);

}  // namespace pelbo
