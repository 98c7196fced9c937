#include "pc_actions_payload.h"

#include <cmath>
#include <stdexcept>

#include "base/text.h"
#include "base/utf8.h"

namespace pelbo::pc_actions {

bool falsy(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0.0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

std::string str(const Json& payload, std::string_view key, std::string_view fallback) {
  return text(member(payload, key), fallback);
}

std::string str_or(const Json& payload, std::string_view key, std::string_view fallback) {
  const Json& value = member(payload, key);
  return falsy(value) ? std::string(fallback) : text(value);
}

long long whole(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double x = value.get<double>();
    if (std::isfinite(x) && std::fabs(x) < 9.0e18) return static_cast<long long>(x);
  } else if (value.is_string()) {
    if (auto n = parse_whole(value.get<std::string>())) return *n;
  }
  throw std::invalid_argument("Not a whole number: " + text(value));
}

long long int_or(const Json& payload, std::string_view key, long long fallback) {
  const Json& value = member(payload, key);
  return falsy(value) ? fallback : whole(value);
}

std::optional<long long> opt_int(const Json& payload, std::string_view key) {
  const Json& value = member(payload, key);
  if (falsy(value)) return std::nullopt;
  return whole(value);
}

std::optional<double> opt_num(const Json& payload, std::string_view key) {
  const Json& value = member(payload, key);
  if (value.is_null()) return std::nullopt;
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (auto n = num(value)) return n;
  throw std::invalid_argument("Not a number: " + text(value));
}

bool flag(const Json& payload, std::string_view key) { return !falsy(member(payload, key)); }

Json fail(std::string error) { return Json{{"success", false}, {"error", std::move(error)}}; }

std::string first_chars(std::string_view text, size_t count) { return utf8::substr(text, 0, count); }

}  // namespace pelbo::pc_actions
