#include "skills/browser_url.h"

#include <unicode/idna.h>
#include <unicode/unistr.h>

#include <cctype>
#include <memory>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace pelbo::browser_url {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One part of a classic IPv4 address; values above 2^32 are held there so
// that a long part cannot overflow.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * radix + d;
    if (value > (uint64_t{1} << 32)) value = uint64_t{1} << 32;
  }
  return value;
}

// The host's last label is a number, so a browser insists on reading the
// host as an IPv4 address.
bool ends_in_number(std::string_view host) {
  std::vector<std::string> labels = split(host, '.');
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  const std::string& last = labels.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return last.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  }
  return false;
}

bool forbidden_host_char(char32_t c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?':
    case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

const icu::IDNA* idna() {
  static const std::unique_ptr<icu::IDNA> instance = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> p(icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        err));
    if (U_FAILURE(err)) p.reset();
    return p;
  }();
  return instance.get();
}

// A domain as the browser maps it: case folded, compatibility forms and
// full-width digits and dots made plain, punycode labels decoded.
std::optional<std::string> map_domain(const std::string& host) {
  const icu::IDNA* mapper = idna();
  if (!mapper) return std::nullopt;
  icu::UnicodeString out;
  icu::IDNAInfo info;
  UErrorCode err = U_ZERO_ERROR;
  mapper->nameToUnicode(icu::UnicodeString::fromUTF8(host), out, info, err);
  // Browsers check neither hyphens nor DNS lengths.
  constexpr uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                               UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                               UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(err) || (info.getErrors() & ~IGNORED) != 0) return std::nullopt;
  std::string mapped;
  out.toUTF8String(mapped);
  return mapped;
}

std::optional<std::string> read_host(std::string_view raw, bool web) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.size() < 2 || raw.back() != ']' || !parse_ipv6(raw.substr(1, raw.size() - 2))) return std::nullopt;
    return to_lower_ascii(raw);
  }
  if (!web) return to_lower_ascii(raw);
  std::string decoded = percent_decode(raw);
  if (decoded.empty() || !utf8::is_valid(decoded)) return std::nullopt;
  std::optional<std::string> host = map_domain(decoded);
  if (!host || host->empty()) return std::nullopt;
  for (char32_t c : utf8::decode(*host)) {
    if (forbidden_host_char(c)) return std::nullopt;
  }
  if (ends_in_number(*host) && !parse_ipv4_classic(*host)) return std::nullopt;
  return host;
}

}  // namespace

// ---- IP addresses -----------------------------------------------------------

bool IpAddress::is_loopback() const {
  if (!v6) return (v4 >> 24) == 127;
  return pieces == std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
}

bool IpAddress::is_link_local() const {
  if (!v6) return (v4 >> 16) == 0xA9FE;
  return (pieces[0] & 0xFFC0) == 0xFE80;
}

bool IpAddress::is_unspecified() const {
  if (!v6) return v4 == 0;
  return pieces == std::array<uint16_t, 8>{};
}

bool IpAddress::is_multicast() const {
  if (!v6) return (v4 >> 28) == 0xE;
  return (pieces[0] >> 8) == 0xFF;
}

std::string IpAddress::str() const {
  if (!v6) {
    return std::to_string(v4 >> 24) + "." + std::to_string((v4 >> 16) & 0xFF) + "." +
           std::to_string((v4 >> 8) & 0xFF) + "." + std::to_string(v4 & 0xFF);
  }
  // The longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static const char* HEX = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::string piece;
    for (uint16_t v = pieces[i];; v >>= 4) {
      piece.insert(piece.begin(), HEX[v & 0xF]);
      if (v < 16) break;
    }
    out += piece;
  }
  return out;
}

std::optional<uint32_t> parse_ipv4_classic(std::string_view text) {
  std::vector<std::string> parts = split(text, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (const auto& part : parts) {
    if (part.empty()) return std::nullopt;
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  size_t free_bytes = 5 - numbers.size();
  if (numbers.back() >= (uint64_t{1} << (8 * free_bytes))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view s) {
  std::array<uint16_t, 8> address{};
  int piece = 0, compress = -1;
  size_t p = 0, n = s.size();
  if (p < n && s[p] == ':') {
    if (p + 1 >= n || s[p + 1] != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (s[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && p < n && hex_value(s[p]) >= 0) {
      value = value * 16 + hex_value(s[p]);
      ++p;
      ++length;
    }
    if (p < n && s[p] == '.') {
      // The last 32 bits written as a dotted IPv4 address.
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      int seen = 0;
      while (p < n) {
        if (seen > 0) {
          if (s[p] != '.' || seen >= 4) return std::nullopt;
          ++p;
        }
        if (p >= n || !is_digit(s[p])) return std::nullopt;
        int part = -1;
        while (p < n && is_digit(s[p])) {
          int d = s[p] - '0';
          if (part == 0) return std::nullopt;  // no leading zeros
          part = part < 0 ? d : part * 10 + d;
          if (part > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + part);
        if (++seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (p < n && s[p] == ':') {
      if (++p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// ---- Addresses --------------------------------------------------------------

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<UrlParts> split_url(std::string_view input) {
  // Browsers drop outer controls and blanks and every tab and line break.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string s;
  s.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }

  UrlParts parts;
  std::string_view rest = s;
  if (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    size_t i = 1;
    while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '+' ||
                               rest[i] == '-' || rest[i] == '.'))
      ++i;
    if (i < rest.size() && rest[i] == ':') {
      parts.scheme = to_lower_ascii(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
  }
  // Web schemes (and addresses relative to a web page) read a backslash as
  // a slash and skip any number of slashes before the host.
  const std::string& sc = parts.scheme;
  bool web = sc.empty() || sc == "http" || sc == "https" || sc == "ws" || sc == "wss" || sc == "ftp";
  auto is_slash = [web](char c) { return c == '/' || (web && c == '\\'); };
  if (web && !sc.empty()) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    parts.has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    parts.has_authority = true;
  }

  if (parts.has_authority) {
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      parts.has_credentials = !userinfo.empty() && userinfo != ":";
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    size_t colon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::nullopt;
        colon = close + 1;
      }
    } else {
      colon = authority.find(':');
    }
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (!port.empty()) {
      long value = 0;
      for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
      }
      parts.port = static_cast<int>(value);
    }
    if (!host.empty() || web) {
      auto read = read_host(host, web);
      if (!read) return std::nullopt;
      parts.host = std::move(*read);
    }
  }

  size_t q = rest.find_first_of("?#");
  parts.path = std::string(rest.substr(0, q));
  if (web) parts.path = replace_all(parts.path, "\\", "/");
  if (q != std::string_view::npos) {
    size_t hash = rest.find('#');
    parts.has_fragment = hash != std::string_view::npos;
    parts.has_query = rest[q] == '?';
  }
  return parts;
}

}  // namespace pelbo::browser_url
