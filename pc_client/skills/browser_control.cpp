#include "skills/browser_control.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "base/regex.h"
#include "base/utf8.h"

namespace pelbo::browser_control {

using ui_safety::_rx;
using ui_safety::refuse;

namespace {

const Regex SCHEME_RX = _rx(R"(^([a-z][a-z0-9+.\-]*):)");
const Regex HOST_PORT_RX = _rx(R"(^[a-z0-9.\-]+:\d{1,5}(?:[/?#]|$))");
const Regex LOCAL_HOST_RX =
    _rx(R"(^(?:localhost|127\.\d+\.\d+\.\d+|\[::1\]|10\.\d+\.\d+\.\d+|192\.168\.\d+\.\d+)(?::\d+)?(?:[/?#]|$))");
const Regex NUMERIC_HOST_RX = _rx(R"(^[0-9a-fx.]+$)");

// Control and format characters and every separator, the blank included.
bool hidden_or_blank(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

std::string bare_host(const browser_url::UrlParts& parts) {
  std::string host = parts.host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Path text as the server will read it, for judging only.
std::string decoded_path(const browser_url::UrlParts& parts) {
  return utf8::sanitize(browser_url::percent_decode(parts.path));
}

bool is_own_port(int port, const Json& own_ports) {
  if (!own_ports.is_array()) return false;
  for (const auto& p : own_ports) {
    if (p.is_number_integer() && p.get<long long>() == port) return true;
    if (p.is_number_float()) {
      double d = p.get<double>();
      if (std::isfinite(d) && d == std::trunc(d) && d == port) return true;
    }
  }
  return false;
}

}  // namespace

const std::vector<std::string> METADATA_HOSTS = {"metadata.google.internal", "metadata", "instance-data"};

const std::vector<ui_safety::BlockRule> HOST_RULES = {
    {"a banking or payment page", _rx(R"(bank|paypal|stripe\.com|checkout|razorpay|paytm|phonepe)")},
    {"a crypto wallet", _rx(R"(wallet|metamask|coinbase|binance|exodus\.com|trezor|ledger\.com)")},
    {"a password manager", _rx(R"(1password|bitwarden|lastpass|dashlane|keepass|nordpass|enpass|roboform)")},
};

const std::vector<std::string> DOWNLOAD_EXTENSIONS = {
    ".exe", ".msi", ".msix", ".appx", ".bat", ".cmd", ".ps1", ".vbs", ".js", ".jar", ".scr",
    ".dll", ".com", ".hta", ".reg", ".lnk", ".apk", ".dmg", ".iso", ".zip", ".rar", ".7z",
};

std::string normalize_url(const Json& raw) {
  std::string given = raw.is_null() ? std::string() : text(raw);
  std::string s = ui_safety::strip(given);
  if (s.empty()) refuse("Which web address should I open?");
  // Bytes that are not UTF-8 are hidden characters too.
  if (!utf8::is_valid(given)) refuse("That doesn't look like a web address (it has spaces or hidden characters).");
  std::u32string cps = utf8::decode(s);
  if (cps.size() > MAX_URL_CHARS) refuse("That web address is far too long.");
  if (std::any_of(cps.begin(), cps.end(), hidden_or_blank))
    refuse("That doesn't look like a web address (it has spaces or hidden characters).");

  std::string url;
  auto scheme = SCHEME_RX.search(s);
  if (scheme && !HOST_PORT_RX.contains(s)) {
    std::string name = ui_safety::lower(scheme->str(1));
    if (name != "http" && name != "https")
      refuse("I only open normal web addresses (http or https), not " + name + ": ones.");
    url = s;
  } else {
    auto slash = [](char c) { return c == '/' || c == '\\'; };
    if (s.size() >= 2 && slash(s[0]) && slash(s[1])) refuse("That doesn't look like a web address.");
    url = (LOCAL_HOST_RX.contains(s) ? "http://" : "https://") + s;
  }

  auto parts = browser_url::split_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty())
    refuse("That doesn't look like a valid web address.");
  if (parts->has_credentials) refuse("I don't open addresses that carry a user name or password.");
  return url;
}

std::optional<browser_url::IpAddress> _host_ip(std::string_view host) {
  std::string h(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h.find(':') != std::string::npos) {
    auto v6 = browser_url::parse_ipv6(h);
    if (!v6) return std::nullopt;
    browser_url::IpAddress ip;
    const auto& a = *v6;
    // An IPv4-mapped address reaches the IPv4 host it carries.
    if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0xFFFF) {
      ip.v4 = (uint32_t{a[6]} << 16) | a[7];
    } else {
      ip.v6 = true;
      ip.pieces = a;
    }
    return ip;
  }
  if (!NUMERIC_HOST_RX.contains(h)) return std::nullopt;
  auto v4 = browser_url::parse_ipv4_classic(h);
  if (!v4) return std::nullopt;
  browser_url::IpAddress ip;
  ip.v4 = *v4;
  return ip;
}

std::optional<std::string> internal_target(std::string_view url, const Json& own_ports) {
  auto parts = browser_url::split_url(url);
  if (!parts) return std::nullopt;
  std::string host = bare_host(*parts);
  if (std::find(METADATA_HOSTS.begin(), METADATA_HOSTS.end(), host) != METADATA_HOSTS.end())
    return "a cloud metadata address";
  auto ip = _host_ip(host);
  if (ip && (ip->is_link_local() || ip->is_unspecified() || ip->is_multicast()))
    return "a link-local or metadata address";
  // Browsers send every name under "localhost" to the loopback address.
  bool loopback = host == "localhost" || host.ends_with(".localhost") || (ip && ip->is_loopback());
  if (loopback && parts->port && is_own_port(*parts->port, own_ports)) return "this browser's own control port";
  return std::nullopt;
}

std::string safe_url(std::string_view url, size_t limit) {
  auto parts = browser_url::split_url(url);
  if (!parts) return {};
  if (parts->scheme != "http" && parts->scheme != "https") return parts->scheme.empty() ? "" : parts->scheme + ":";
  std::string shown = parts->scheme + "://" + parts->host;
  if (parts->port) shown += ":" + std::to_string(*parts->port);
  shown += parts->path;
  if (parts->has_query || parts->has_fragment) shown += "?\u2026";
  return ui_safety::clip(shown, limit);
}

std::optional<std::string> page_block_reason(std::string_view url, std::string_view title, const Json& extra) {
  auto parts = browser_url::split_url(url);
  std::string host = parts ? parts->host : "";
  std::string path = parts ? decoded_path(*parts) : "";
  std::string label = ui_safety::words(host) + " " + ui_safety::words(path) + " " + std::string(title);
  if (auto reason = ui_safety::blocked_reason(label, {}, extra)) return reason;
  if (host.empty()) return std::nullopt;
  std::string folded = ui_safety::fold(host);
  for (const auto& rule : HOST_RULES) {
    if (rule.pattern.contains(folded)) return rule.reason;
  }
  return std::nullopt;
}

bool is_chat_page(std::string_view url, std::string_view title) {
  auto parts = browser_url::split_url(url);
  std::string host = parts ? parts->host : "";
  return ui_safety::is_chat_window(ui_safety::words(host) + " " + std::string(title));
}

bool _is_download_link(std::string_view href) {
  auto parts = browser_url::split_url(href);
  if (!parts) return false;
  std::string path = ui_safety::lower(decoded_path(*parts));
  return std::any_of(DOWNLOAD_EXTENSIONS.begin(), DOWNLOAD_EXTENSIONS.end(),
                     [&path](const std::string& ext) { return path.ends_with(ext); });
}

}  // namespace pelbo::browser_control
