#include <gtest/gtest.h>

#include "skills/secret_scrub.h"
#include "skills/updater_hub.h"

using namespace pelbo::updater_skill;

namespace {

// The key the agent uses, as the engine would hand it over.
class WithDeviceKey : public ::testing::Test {
 protected:
  void SetUp() override {
    set_hub_source([] { return std::pair<std::string, std::string>("http://127.0.0.1:9", "legacy+Key/With=Marks42"); });
  }
  void TearDown() override { set_hub_source({}); }
};

}  // namespace

TEST_F(WithDeviceKey, ScrubRulesTakeOutEveryCredential) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // Vendor tokens.
      {"key sk-ant-api03-abcdefgh1234 end", "key *** end"},
      {"sk-proj-abcdefghijklmnop1234", "***"},
      {"sk-short", "sk-short"},
      {"gsk_abcdefghij0123456789", "***"},
      {"AIzaSyA1234567890abcdefghijk", "***"},
      {"github_pat_11ABCDEFG0123456789_abcdef", "***"},
      {"token ghp_abcdefghijklmnopqrstuvwx12 and gho_ABCDEFGHIJKLMNOPQRSTU1", "token *** and ***"},
      {"xoxb-1234567890-abcdef", "***"},
      {"id AKIAIOSFODNN7EXAMPLE here", "id *** here"},
      {"AKIAIOSFODNN7EXAMPLEX", "AKIAIOSFODNN7EXAMPLEX"},  // 17 characters: not a whole key id
      {"ASIAIOSFODNN7EXAMPLE", "***"},
      {"ya29.a0AfH6SMBabcdefghijklmnop", "***"},
      {"pdk_0123456789abcdef", "***"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcd_efgh-ijk", "***"},
      {"sk_live_abcdefghijklmnop12", "***"},
      {"rk_test_abcdefghijklmnop12", "***"},
      {"SG.abcdefghijklmnop1234.abcdefghijklmnop5678", "***"},
      {"npm_abcdefghijklmnopqrstuvwxyz012345", "***"},
      {"hf_abcdefghijklmnopqrstuvwxyz012345", "***"},
      {"glpat-abcdefghij0123456789", "***"},
      {"bot 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawz ok", "bot *** ok"},
      {"MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs", "***"},
      {"https://hooks.slack.com/services/T000/B000/XXXX_yy-z", "https://hooks.slack.com/services/***"},
      {"EAACEdEose0cBA0123456789abcdefghijklmnopqrstuvwxyz", "***"},
      {"1//0gabcdefghijklmnopqrstuvwxyz0123", "***"},
      {"SK0123456789abcdef0123456789abcdef", "***"},
      {"DefaultEndpointsProtocol=https;accountkey=abc+def/ghi=jkl0123456789==;x", "DefaultEndpointsProtocol=https;AccountKey=***;x"},
      // Private keys, with and without their end marker.
      {"a\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc\n-----END RSA PRIVATE KEY-----\nb", "a\n[private key]\nb"},
      {"x -----BEGIN PRIVATE KEY-----\nMIIE...", "x [private key]"},
      // Authorization fields: the credentials, then the scheme word.
      {"Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: *** ***"},
      {"Authorization: Bearer abcdefghijklmnop.qrs", "Authorization: *** ***"},
      {"sent bearer abcdefghijklmnopqrst", "sent Bearer ***"},
      // Addresses.
      {"https://alice:s3cret@example.com/path", "https://***@example.com/path"},
      {"clone https://ghtoken123@github.com/a/b.git", "clone https://***@github.com/a/b.git"},
      // Named secrets.
      {"MY_API_KEY=abcd1234 next", "MY_API_KEY=*** next"},
      {R"({"password": "hunter22", "user": "bob"})", R"({"password": "***", "user": "bob"})"},
      {"password=*** kept", "password=*** kept"},
      {"pwd=abc short", "pwd=abc short"},
      {"credentials=topsecret secret_key: abcdefgh private_key='zzzz1234'", "credentials=*** secret_key: *** private_key='***'"},
      {"client_secret=abcdef&x=1", "client_secret=***&x=1"},
      {"session-id: 12345678; other", "session-id: ***; other"},
      {"Cookie: sid=abc123; theme=dark; auth=xyz789", "Cookie: ***"},
      {"no secrets in here", "no secrets in here"},
      // The key in use, whatever its form, as written and percent-encoded.
      {"key legacy+Key/With=Marks42 and ?k=legacy%2BKey%2fWith%3DMarks42", "key *** and ?k=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_secrets(c.in), c.out) << c.in;
}

TEST(ScrubSecrets, ARuleThatCannotRunBlanksTheText) {
  // The scrub's own rules, then one that the engine gives up on for this
  // text (nested repetition over a near miss): nothing of the text leaves.
  const std::string hostile = "key sk-ant-abcdefgh12345678 " + std::string(40, 'a') + "b";
  std::vector<SecretPattern> rules = _SECRET_PATTERNS;
  EXPECT_EQ(apply_scrub_rules(hostile, rules), "key *** " + std::string(40, 'a') + "b");
  rules.push_back({"(a+)+$", 0, "x"});
  EXPECT_EQ(apply_scrub_rules(hostile, rules), "");
  rules.insert(rules.begin(), {"(a+)+$", 0, "x"});
  EXPECT_EQ(apply_scrub_rules(hostile, rules), "");
}

TEST(StripAnsi, RemovesEscapesAndCarriageReturns) {
  EXPECT_EQ(strip_ansi("\x1b[1;31mred\x1b[0m ok\r\n"), "red ok\n");
  EXPECT_EQ(strip_ansi("\x1b]0;title\x07text\x1b]8;;http://x\x1b\\link"), "textlink");
  EXPECT_EQ(strip_ansi("a\x1b" "Mb\x1b(c"), "ab\x1b(c");  // ESC M goes; "(" is no two-byte final
  EXPECT_EQ(strip_ansi(""), "");
}

TEST(ScrubForReport, HidesFoldersAndAddresses) {
  EXPECT_EQ(scrub_for_report(R"(at C:\Users\Alice\proj\x.cpp and c:/users/alice/y)", R"(C:\Users\Alice)"),
            "at ~\\proj\\x.cpp and ~/y");
  EXPECT_EQ(scrub_for_report(R"(open D:\\Users\\bob\\file "C:/Users/carol/x")", ""),
            R"(open D:\\Users\\<user>\\file "C:/Users/<user>/x")");
  EXPECT_EQ(scrub_for_report("mail jane.doe+x@mail.example.com now", ""), "mail <email> now");
  EXPECT_EQ(scrub_for_report("/home/me/x", "/me"), "/home/me/x");  // a home of 3 characters is not replaced
  EXPECT_EQ(scrub_for_report("token=abcdefgh at /home/dev/a", "/home/dev"), "token=*** at ~/a");
}
