// The System tab's Logs section without the toolkit: the journal request
// made from the fields and checked before it goes out, the colours of the
// journal's lines, the unit choices and the section's status line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_window/server/server_system_services.h"
#include "base/json.h"
#include "base/regex.h"

namespace pelbo {

inline constexpr std::array<std::string_view, 9> SERVER_JOURNAL_PRIORITIES = {
    "any", "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
inline constexpr std::array<std::string_view, 7> SERVER_JOURNAL_SINCE = {
    "any time", "15 min ago", "1 hour ago", "6 hours ago", "today", "yesterday", "7 days ago"};
inline constexpr std::array<std::string_view, 3> SERVER_JOURNAL_LINES = {"100", "200", "500"};
inline constexpr const char* SERVER_ALL_UNITS = "All units";
inline constexpr const char* SERVER_JOURNAL_DEFAULT_SINCE = "1 hour ago";
inline constexpr const char* SERVER_JOURNAL_DEFAULT_LINES = "200";

// A unit name: ASCII letters, digits and . _ @ - only.
const Regex& UNIT_RE();
// A since text: 1 to 30 characters, each a letter or digit of any script,
// an underscore, a blank, a colon, a plus or a minus.
const Regex& SINCE_RE();
// Lines that hold an error or a warning word, as a whole word in any case.
const Regex& LOG_ERR_RE();
const Regex& LOG_WARN_RE();

// The journal request from the fields, or an empty payload and the problem
// that keeps it from going out.
std::pair<Json, std::string> journal_payload(std::string_view unit, std::string_view priority,
                                             std::string_view since, std::string_view grep, std::string_view lines);

// A journal line's tag in the text box: "err", "warn" or "" (plain).
std::string log_tag(std::string_view line);
// The journal's lines, one a line.
std::vector<std::string> journal_lines(std::string_view logs);
// The text box's chunks for what the view holds (data {logs, payload}, or
// null without data).
std::vector<std::pair<std::string, std::string>> journal_chunks(const Json& data, bool busy,
                                                                const std::string& error);
// Whether a journal answer is good: an object with a logs text and no error.
bool journal_ok(const Json& result);
// The Unit choices: "All units" and every service name once, in any case order.
std::vector<std::string> logs_units(const Json& services_view);
// The section's status line; `at` is the answer's wall-clock time.
ColoredText journal_status(const Json& data, bool busy, const std::string& error, std::optional<double> at);

}  // namespace pelbo
