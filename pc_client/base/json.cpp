#include "base/json.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace pelbo {

bool succeeded(const Json& j) {
  if (!j.is_object()) return true;
  auto it = j.find("success");
  return it == j.end() || !(it->is_boolean() && it->get<bool>() == false);
}

std::optional<double> num(const Json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return std::nullopt;
  std::string s = trim(j.get_ref<const std::string&>());
  if (s.empty()) return std::nullopt;
  const char* first = s.data();
  if (*first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string text(const Json& j, std::string_view fallback) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_null()) return std::string(fallback);
  return dump_json(j);
}

const Json& member(const Json& j, std::string_view key) {
  static const Json null_value;
  if (!j.is_object()) return null_value;
  auto it = j.find(key);
  return it == j.end() ? null_value : *it;
}

std::string dump_json(const Json& j, int indent, bool ensure_ascii) {
  return j.dump(indent, ' ', ensure_ascii, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace pelbo
