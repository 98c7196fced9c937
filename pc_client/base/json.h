// JSON records: ordered keys, tolerant readers, and a dump that never throws.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

using Json = nlohmann::ordered_json;

// True unless the record's `success` is exactly false.
bool succeeded(const Json& j);

// A number, or text that reads wholly as a number; else none.
std::optional<double> num(const Json& j);

// Text of a value: strings as they are, null as `fallback`, numbers and
// booleans in their JSON spelling, anything else as compact JSON.
std::string text(const Json& j, std::string_view fallback = "");

// The member `key` of an object, or null when absent or not an object.
// The answer points into `j`, so a temporary record is refused: it would be
// gone by the end of the statement that read it.
const Json& member(const Json& j, std::string_view key);
const Json& member(const Json&& j, std::string_view key) = delete;

// Serialises with invalid UTF-8 replaced, so outside text never throws.
std::string dump_json(const Json& j, int indent = -1, bool ensure_ascii = false);

// Parses without throwing; none for invalid JSON.
std::optional<Json> parse_json(std::string_view text);

}  // namespace pelbo
