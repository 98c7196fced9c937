#include <gtest/gtest.h>

#include "base/utf8.h"
#include "skills/browser_control.h"

using namespace pelbo;
using namespace pelbo::browser_control;
using pelbo::ui_safety::Refused;

namespace {

// The address to open, or the refusal's sentence.
std::string opened(const Json& raw) {
  try {
    return normalize_url(raw);
  } catch (const Refused& r) {
    EXPECT_EQ(r.record().value("success", true), false);
    return "refused: " + std::string(r.what());
  }
}

const std::string NOT_WEB = "refused: That doesn't look like a web address.";
const std::string NOT_VALID = "refused: That doesn't look like a valid web address.";
const std::string HIDDEN = "refused: That doesn't look like a web address (it has spaces or hidden characters).";
const std::string LINK_LOCAL = "a link-local or metadata address";
const std::string METADATA = "a cloud metadata address";
const std::string OWN_PORT = "this browser's own control port";
const std::string BANK = "a banking or payment page";

}  // namespace

TEST(BrowserRules, NormalizeUrl) {
  struct Case {
    Json raw;
    std::string out;
  } cases[] = {
      {"example.com", "https://example.com"},
      {"localhost:3000", "http://localhost:3000"},
      {"192.168.1.10/admin", "http://192.168.1.10/admin"},
      {"10.0.0.2", "http://10.0.0.2"},
      {"[::1]:8080/x", "http://[::1]:8080/x"},
      {"172.16.0.1", "https://172.16.0.1"},
      {"  HTTPS://Example.com/a?b=1 \n", "HTTPS://Example.com/a?b=1"},
      {"file:///C:/x", "refused: I only open normal web addresses (http or https), not file: ones."},
      {"chrome://settings", "refused: I only open normal web addresses (http or https), not chrome: ones."},
      {"data:text/html,x", "refused: I only open normal web addresses (http or https), not data: ones."},
      {"JavaScript:alert(1)", "refused: I only open normal web addresses (http or https), not javascript: ones."},
      {"//evil.com/x", NOT_WEB},
      {"\\\\evil.com\\x", NOT_WEB},
      {"/\\evil.com", NOT_WEB},
      {nullptr, "refused: Which web address should I open?"},
      {"   ", "refused: Which web address should I open?"},
      {"https://example.com/" + std::string(2029, 'a'), "refused: That web address is far too long."},
      {"exa mple.com", HIDDEN},
      {"example.com/a\tb", HIDDEN},
      {"exa\xE2\x80\x8Bmple.com", HIDDEN},
      {"example.com/\xC2\xA0x", HIDDEN},
      {"example.com/\xFF", HIDDEN},
      {"http://user:pw@example.com/", "refused: I don't open addresses that carry a user name or password."},
      {"https://me@example.com", "refused: I don't open addresses that carry a user name or password."},
      {"http://example.com:99999/", NOT_VALID},
      {"example.com:99999", NOT_VALID},
      {"http://example.com:80a/", NOT_VALID},
      {"http://", NOT_VALID},
      {"https://exa%20mple.com/", NOT_VALID},
  };
  for (const auto& c : cases) EXPECT_EQ(opened(c.raw), c.out) << dump_json(c.raw);
  // 2048 characters still open.
  std::string longest = "https://example.com/" + std::string(2028, 'a');
  EXPECT_EQ(opened(longest), longest);
}

TEST(BrowserRules, HostIpReadsEverySpelling) {
  struct Case {
    const char* host;
    std::optional<std::string> ip;
  } cases[] = {
      {"169.254.169.254", "169.254.169.254"},
      {"0xA9FEA9FE", "169.254.169.254"},
      {"2852039166", "169.254.169.254"},
      {"0251.0376.0251.0376", "169.254.169.254"},
      {"169.254.43518", "169.254.169.254"},
      {"0xa9.0xfe.0xa9fe", "169.254.169.254"},
      {"127.1", "127.0.0.1"},
      {"[::ffff:169.254.169.254]", "169.254.169.254"},
      {"[::ffff:a9fe:a9fe]", "169.254.169.254"},
      {"[::1]", "::1"},
      {"fe80::1", "fe80::1"},
      {"[2001:db8:0:0:1:0:0:1]", "2001:db8::1:0:0:1"},
      {"example.com", std::nullopt},
      {"cafe", std::nullopt},
      {"1.2.3.256", std::nullopt},
      {"08.0.0.1", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"[::ffff:1.2.3]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto ip = _host_ip(c.host);
    EXPECT_EQ(ip ? std::optional<std::string>(ip->str()) : std::nullopt, c.ip) << c.host;
  }
}

TEST(BrowserRules, InternalTargetsInHostileSpellings) {
  Json devtools = Json::array({9222});
  struct Case {
    std::string url;
    Json own_ports;
    std::optional<std::string> reason;
  } cases[] = {
      {"http://169.254.169.254/", {}, LINK_LOCAL},
      {"http://0xA9FEA9FE/latest", {}, LINK_LOCAL},
      {"http://2852039166/", {}, LINK_LOCAL},
      {"http://0251.0376.0251.0376/", {}, LINK_LOCAL},
      {"http://169.254.169.254\\x", {}, LINK_LOCAL},
      {"http://[::ffff:169.254.169.254]/", {}, LINK_LOCAL},
      {"http://[::ffff:a9fe:a9fe]/", {}, LINK_LOCAL},
      {"http://%31%36%39.254.169.254/", {}, LINK_LOCAL},
      {"http://\xEF\xBC\x91\xEF\xBC\x96\xEF\xBC\x99.254.169.254/", {}, LINK_LOCAL},  // full-width 169
      {"http://169.254.169.254\\@example.com/", {}, LINK_LOCAL},
      {"http://user@169.254.169.254/", {}, LINK_LOCAL},
      {"http:\\\\169.254.169.254/", {}, LINK_LOCAL},
      {"http://0.0.0.0/", {}, LINK_LOCAL},
      {"http://[::]/", {}, LINK_LOCAL},
      {"http://224.0.0.1/", {}, LINK_LOCAL},
      {"http://[fe80::1]/", {}, LINK_LOCAL},
      {"http://metadata.google.internal/computeMetadata/v1/", {}, METADATA},
      {"http://METADATA.google.internal./", {}, METADATA},
      {"http://metadata/", {}, METADATA},
      {"http://instance-data./", {}, METADATA},
      {"http://127.0.0.1:9222/json", devtools, OWN_PORT},
      {"http://[::ffff:127.0.0.1]:9222/", devtools, OWN_PORT},
      {"http://[::1]:9222/", devtools, OWN_PORT},
      {"http://localhost:9222/", devtools, OWN_PORT},
      {"http://tab.localhost:9222/", devtools, OWN_PORT},
      {"http://2130706433:9222/", devtools, OWN_PORT},
      {"http://127.0.0.1:09222/", devtools, OWN_PORT},
      {"http://127.0.0.1:9223/", devtools, std::nullopt},
      {"http://127.0.0.1/", devtools, std::nullopt},
      {"http://example.com:9222/", devtools, std::nullopt},
      {"http://127.0.0.1:9222/", Json::array({"9222", 9222.5, nullptr}), std::nullopt},
      {"http://127.0.0.1:9222/", Json::array({"x", 9222.0}), OWN_PORT},
      {"http://localhost:3000/", devtools, std::nullopt},
      {"http://192.168.1.1/", {}, std::nullopt},
      {"https://example.com/", {}, std::nullopt},
      {"http://example.com:port/", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(internal_target(c.url, c.own_ports), c.reason) << c.url;
}

TEST(BrowserRules, SafeUrlHidesQueriesAndCredentials) {
  struct Case {
    std::string url;
    std::string shown;
  } cases[] = {
      {"https://example.com/a/b?token=x", "https://example.com/a/b?\xE2\x80\xA6"},
      {"https://example.com/#frag", "https://example.com/?\xE2\x80\xA6"},
      {"https://user:pw@Example.com:8443/x", "https://example.com:8443/x"},
      {"http://[::1]:9222/json", "http://[::1]:9222/json"},
      {"chrome://settings", "chrome:"},
      {"example.com/x", ""},
      {"http://a.com:99999/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_url(c.url), c.shown) << c.url;

  std::string long_url = "https://example.com/" + std::string(280, 'a');
  std::string shown = safe_url(long_url);
  EXPECT_EQ(utf8::length(shown), 160u);
  EXPECT_EQ(shown, long_url.substr(0, 159) + "\xE2\x80\xA6");
}

TEST(BrowserRules, PageBlockReason) {
  struct Case {
    std::string url;
    std::string title;
    Json extra;
    std::optional<std::string> reason;
  } cases[] = {
      {"https://mybank.example/", "", nullptr, BANK},
      {"https://www.hsbc.co.uk/", "", nullptr, BANK},
      {"https://shop.example/checkout", "", nullptr, BANK},
      {"https://shop.example/%63heckout", "", nullptr, BANK},
      {"https://shop.example/cart", "Pay now - Acme", nullptr, BANK},
      {"https://b\xD0\xB0nk.example/", "", nullptr, BANK},
      {"https://www.stripe.com/", "", nullptr, BANK},
      {"https://mywallet.example/", "", nullptr, "a crypto wallet"},
      {"https://www.ledger.com/", "", nullptr, "a crypto wallet"},
      {"https://vault.bitwarden.com/", "", nullptr, "a password manager"},
      {"https://mykeepass.example/", "", nullptr, "a password manager"},
      {"https://intranet.example/hr", "", "intranet", "a window you chose to keep off limits"},
      {"https://example.com/payroll/x", "", Json::array({"payroll"}), "a window you chose to keep off limits"},
      {"https://example.com/", "Secret project", "secret*", "a window you chose to keep off limits"},
      {"https://example.com/", "Example Domain", "other", std::nullopt},
      // The page is evil.com; the rest is its path.
      {"https://evil.com\\x.mybank.com/", "", nullptr, std::nullopt},
      {"not an address at all", "", nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_block_reason(c.url, c.title, c.extra), c.reason) << c.url;
}

TEST(BrowserRules, ChatPagesAndDownloadLinks) {
  EXPECT_TRUE(is_chat_page("https://web.whatsapp.com/", ""));
  EXPECT_TRUE(is_chat_page("https://mail.google.com/mail/u/0/", "Inbox (3) - Gmail"));
  EXPECT_TRUE(is_chat_page("https://app.slack.com/client", ""));
  EXPECT_FALSE(is_chat_page("https://example.com/", "Example Domain"));
  EXPECT_FALSE(is_chat_page("https://evil.com\\x.slack.com/", ""));

  struct Case {
    const char* href;
    bool download;
  } cases[] = {
      {"https://x.com/setup.EXE", true},      {"https://x.com/a.ZIP", true},
      {"https://x.com/a.zip#part", true},     {"/files/tool.7z", true},
      {"https://x.com/setup%2Eexe", true},    {"https://x.com/get?file=a.zip", false},
      {"https://x.com/page.html", false},     {"https://x.com/zip", false},
      {"http://a.com:99999/x.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(_is_download_link(c.href), c.download) << c.href;
}
