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

namespace {

// The value of the \uXXXX escape whose backslash is at `at`, or -1.
int unicode_escape(std::string_view t, size_t at) {
  if (at + 6 > t.size() || t[at] != '\\' || t[at + 1] != 'u') return -1;
  int value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = t[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool high_surrogate(int v) { return v >= 0xD800 && v <= 0xDBFF; }
bool low_surrogate(int v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The text with each escape of half a surrogate pair that stands alone
// written as the replacement character's escape. Peers that carry bytes
// which are not UTF-8 through as such escapes (a file name in another
// encoding) then lose only those characters.
std::string mend_lone_surrogates(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      out += t[i];
      continue;
    }
    const int v = unicode_escape(t, i);
    if (v < 0) {  // another escape: the backslash and what it escapes
      out.append(t.substr(i, 2));
      ++i;
      continue;
    }
    const size_t length = high_surrogate(v) && low_surrogate(unicode_escape(t, i + 6)) ? 12 : 6;
    if (length == 6 && (high_surrogate(v) || low_surrogate(v))) out += "\\ufffd";
    else out.append(t.substr(i, length));
    i += length - 1;
  }
  return out;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() && text.find("\\u") != std::string_view::npos) {
    const std::string mended = mend_lone_surrogates(text);
    j = Json::parse(mended.begin(), mended.end(), nullptr, /*allow_exceptions=*/false);
  }
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace pelbo
