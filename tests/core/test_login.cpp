#include <gtest/gtest.h>

#include "hub_https.h"
#include "login.h"
#include "support/account_hub.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using pelbo::testing::AccountHub;
using pelbo::testing::request_paths;
using pelbo::testing::RestAnswer;
using pelbo::testing::TestHub;

namespace {

struct PlainHub {
  TestHub hub;
  AccountHub account;
  PlainHub() { hub.set_rest_handler(account.handler(hub.http_url())); }
  std::string base() const { return hub.http_url(); }
};

RestAnswer answer(int status, std::string body) {
  RestAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

}  // namespace

TEST(Login, TheEmailAndCodeFlowOverTls) {
  TestHub hub({.tls = true, .cert_host = "localhost"});
  AccountHub account;
  hub.set_rest_handler(account.handler());
  pelbo::testing::TempDir dir;
  hub_https::set_ca_file(dir.write("ca.pem", hub.ca_pem()));
  const std::string base = "https://localhost:" + std::to_string(hub.port()) + "/";

  Json step1 = login::sign_in(base, "  ana@example.com ", "correct horse battery");
  ASSERT_EQ(step1["ok"], true) << step1.dump();
  EXPECT_EQ(step1["email"], "ana@example.com");
  Json step2 = login::verify_code(base, step1["challenge"], "123-456", "pc_box", "Box");
  hub_https::set_ca_file({});
  ASSERT_EQ(step2["ok"], true) << step2.dump();
  EXPECT_EQ(step2["device_key"], "dk_test_0123456789abcdefghij");
  EXPECT_EQ(step2["email"], "ana@example.com");

  auto seen = hub.requests();
  EXPECT_EQ(request_paths(hub), (std::vector<std::string>{"/api/v1/auth/login", "/api/v1/auth/login/otp",
                                                          "/api/v1/auth/device-key", "/api/v1/auth/logout"}));
  for (auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers["x-pelbo-client"], "pc") << r.target;
    EXPECT_EQ(r.headers["content-type"], "application/json") << r.target;
  }
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
  EXPECT_EQ(parse_json(seen[1].body).value(), (Json{{"challenge", step1["challenge"]}, {"code", "123456"}}));
  EXPECT_EQ(seen[2].headers["authorization"], "Bearer session-token-1");
  EXPECT_EQ(parse_json(seen[2].body).value(), (Json{{"device_id", "pc_box"}, {"device_type", "pc"}, {"name", "Box"}}));
  EXPECT_EQ(seen[3].headers["authorization"], "Bearer session-token-1");
  EXPECT_EQ(seen[3].body, "{}");
}

TEST(Login, InputIsCheckedBeforeAnyRequest) {
  PlainHub t;
  struct Case {
    Json result;
    std::string error;
  } cases[] = {
      {login::sign_in(t.base(), "   ", "pw"), "Enter your email and password."},
      {login::sign_in(t.base(), "ana@example.com", ""), "Enter your email and password."},
      {login::register_account(t.base(), "", "pw"), "Enter your email and choose a password."},
      {login::verify_code(t.base(), "c", "12345", "id", "n"), "Enter the 6-digit code from your email."},
      {login::verify_code(t.base(), "c", "1234567", "id", "n"), "Enter the 6-digit code from your email."},
      {login::request_reset(t.base(), " "), "Enter the email of your account."},
      {login::finish_reset(t.base(), "c", "12 34", "new password"), "Enter the 6-digit code from your email."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, (Json{{"ok", false}, {"error", c.error}}));
  }
  EXPECT_TRUE(t.hub.requests().empty());
}

TEST(Login, AWrongCodeMakesNoLogoutAFailedKeyStepStillLogsOut) {
  PlainHub t;
  Json step1 = login::sign_in(t.base(), "ana@example.com", "correct horse battery");
  Json wrong = login::verify_code(t.base(), step1["challenge"], "654321", "pc_box", "Box");
  EXPECT_EQ(wrong, (Json{{"ok", false}, {"error", "That code isn't right. Check the email and try again."}}));
  EXPECT_EQ(request_paths(t.hub), (std::vector<std::string>{"/api/v1/auth/login", "/api/v1/auth/login/otp"}));

  t.account.force("/api/v1/auth/device-key", answer(500, ""));
  Json failed = login::verify_code(t.base(), step1["challenge"], "123456", "pc_box", "Box");
  EXPECT_EQ(failed, (Json{{"ok", false}, {"error", "The hub answered HTTP 500."}}));
  auto paths = request_paths(t.hub);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[4], "/api/v1/auth/logout");
}

TEST(Login, TheHubsFailuresAsSentences) {
  struct Case {
    RestAnswer forced;
    std::string error;
  } cases[] = {
      {answer(422, R"({"detail": [{"loc": ["body", "email"], "msg": "bad"}]})"), "Check what you typed."},
      {answer(429, "{}"), "Too many tries. Wait a few minutes and try again."},
      {answer(429, R"({"detail": "Slow down."})"), "Slow down."},
      {answer(500, ""), "The hub answered HTTP 500."},
      {answer(502, "<html>bad gateway</html>"), "The hub answered HTTP 502."},
      {answer(401, R"({"error": "Account locked.", "detail": "ignored"})"), "Account locked."},
      {answer(200, R"({"otp_required": true})"), "Email or password is wrong."},
      {answer(200, "[1]"), "Email or password is wrong."},
      {answer(200, "<html>"), "Couldn't reach the hub. Check the Hub URL and your internet connection."},
  };
  for (const auto& c : cases) {
    PlainHub t;
    t.account.force("/api/v1/auth/login", c.forced);
    EXPECT_EQ(login::sign_in(t.base(), "ana@example.com", "pw"), (Json{{"ok", false}, {"error", c.error}}))
        << c.forced.status << " " << c.forced.body;
  }
  PlainHub t;
  t.account.force("/api/v1/auth/login", answer(418, R"({"detail": "No."})"));
  EXPECT_EQ(login::_call(t.base(), "/api/v1/auth/login", Json::object()),
            (Json{{"success", false}, {"error", "No."}, {"_status", 418}}));
}

TEST(Login, AnUnreachableHub) {
  // The port of a hub that has just gone: nothing listens there.
  int dead_port;
  {
    TestHub gone;
    dead_port = gone.port();
  }
  std::string base = "http://127.0.0.1:" + std::to_string(dead_port);
  EXPECT_EQ(login::sign_in(base, "ana@example.com", "pw"),
            (Json{{"ok", false}, {"error", "Couldn't reach the hub. Check the Hub URL and your internet connection."}}));
}

TEST(Login, SignUpAndPasswordReset) {
  PlainHub t;
  EXPECT_EQ(login::register_account(t.base(), "bo@example.com", "short", " Bo "),
            (Json{{"ok", false}, {"error", "Check what you typed."}}));
  Json made = login::register_account(t.base(), "bo@example.com", "long enough password", " Bo ");
  EXPECT_EQ(made["ok"], true);
  EXPECT_EQ(made["email"], "bo@example.com");
  EXPECT_EQ(parse_json(t.hub.requests().back().body).value()["name"], "Bo");

  Json reset = login::request_reset(t.base(), " ana@example.com ");
  ASSERT_EQ(reset["ok"], true);
  EXPECT_EQ(reset["email"], "ana@example.com");
  EXPECT_EQ(login::finish_reset(t.base(), reset["challenge"], "999999", "new password here"),
            (Json{{"ok", false}, {"error", "That code is not valid or has expired."}}));
  EXPECT_EQ(login::finish_reset(t.base(), reset["challenge"], "123 456", "new password here"), (Json{{"ok", true}}));
  EXPECT_EQ(parse_json(t.hub.requests().back().body).value(),
            (Json{{"challenge", reset["challenge"]}, {"code", "123456"}, {"password", "new password here"}}));
}
