// How the PC action table reads its payloads: an absent key takes the
// group's default; "or" defaults also replace empty, 0, false and null;
// whole numbers are converted, and a value that cannot be converted fails
// the action with the conversion's error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace pelbo::pc_actions {

// Empty, 0, false or null (an absent key reads as null).
bool falsy(const Json& value);
// The key's value as text; `fallback` when absent or null.
std::string str(const Json& payload, std::string_view key, std::string_view fallback = "");
// The key's value as text; `fallback` when falsy.
std::string str_or(const Json& payload, std::string_view key, std::string_view fallback);
// A whole number from a number, a boolean or digits as text; throws
// std::invalid_argument for anything else.
long long whole(const Json& value);
long long int_or(const Json& payload, std::string_view key, long long fallback);
// None when falsy.
std::optional<long long> opt_int(const Json& payload, std::string_view key);
// A number, or text that reads as one; none when absent or null; throws
// std::invalid_argument for anything else.
std::optional<double> opt_num(const Json& payload, std::string_view key);
bool flag(const Json& payload, std::string_view key);
Json fail(std::string error);
// The first `count` characters (code points) of the text.
std::string first_chars(std::string_view text, size_t count);

}  // namespace pelbo::pc_actions
