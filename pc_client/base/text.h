// Small text helpers over UTF-8 std::string. Case mapping here is ASCII only;
// Unicode folding lives with the modules that need it (ICU).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

// Without the ASCII white space at either end: blank, \t, \n, \v, \f and \r.
std::string trim(std::string_view s);
std::string trim_left(std::string_view s);
std::string trim_right(std::string_view s);

std::string to_lower_ascii(std::string_view s);
std::string to_upper_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view s, std::string_view prefix);
bool ends_with_ci(std::string_view s, std::string_view suffix);

std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::vector<std::string> split(std::string_view s, char sep);
// The pieces between runs of ASCII white space (the set trim removes), with
// no empty pieces: leading and trailing white space give none.
std::vector<std::string> split_ws(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Text that reads wholly as a whole number after trimming (an optional sign,
// then decimal digits); else none.
std::optional<long long> parse_whole(std::string_view text);

// Percent-encoding of UTF-8 text: every byte other than letters, digits,
// "-._~" and the characters of `safe` becomes %XX; with `plus_for_blank`
// a blank becomes "+" (HTML form encoding).
std::string percent_encode(std::string_view text, std::string_view safe = "", bool plus_for_blank = false);
// HTML form encoding of one value.
inline std::string form_encode(std::string_view text) { return percent_encode(text, "", true); }

}  // namespace pelbo
