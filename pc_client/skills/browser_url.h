// Web addresses read the way a browser reads them, so that the browser rules
// judge the host the browser will really dial: a backslash counts as a
// slash, the host is percent-decoded and mapped as an international name
// (full-width digits become ASCII ones), user-info is never the host, and a
// numeric host is read in every spelling the classic address parser takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo::browser_url {

struct IpAddress {
  bool v6 = false;
  uint32_t v4 = 0;                  // when !v6
  std::array<uint16_t, 8> pieces{};  // when v6

  bool is_loopback() const;
  bool is_link_local() const;
  bool is_unspecified() const;
  bool is_multicast() const;
  // "169.254.169.254", "fe80::1".
  std::string str() const;
};

// Dotted decimal, octal ("0251") or hexadecimal ("0xA9") parts, one to four
// of them, the last filling the remaining bytes; a final dot is allowed.
std::optional<uint32_t> parse_ipv4_classic(std::string_view text);
// An IPv6 address without brackets; an IPv4 tail ("::ffff:1.2.3.4") allowed.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view text);

struct UrlParts {
  std::string scheme;             // lower case; empty for a relative address
  bool has_authority = false;
  bool has_credentials = false;   // a user name or password
  std::string host;               // as the browser reads it, lower case; IPv6 in brackets
  std::optional<int> port;        // only when the address names one
  std::string path;               // as written, backslashes read as slashes on web schemes
  bool has_query = false;
  bool has_fragment = false;
};

// None when a browser would not accept the address: a bad port, a host with
// forbidden characters, or a numeric host that is not an address.
std::optional<UrlParts> split_url(std::string_view url);

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace pelbo::browser_url
