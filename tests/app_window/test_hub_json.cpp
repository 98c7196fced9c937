#include <gtest/gtest.h>

#include "app_window/hub_json.h"
#include "config.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::TestHub;

namespace {

const std::string KEY = "dk_live_0123456789abcdefSECRET";

// This PC's key for the scope of a test.
struct ScopedKey {
  std::string saved = config::TOKEN();
  explicit ScopedKey(const std::string& key) { config::config().set_token(key); }
  ~ScopedKey() { config::config().set_token(saved); }
};

// The TLS test hub, reached by its certificate's name through the saved address.
struct TlsHub {
  TestHub hub{{.tls = true}};
  pelbo::testing::TempDir dir;
  ScopedKey key{KEY};
  TlsHub() { hub_https::set_ca_file(dir.write("ca.pem", hub.ca_pem())); }
  ~TlsHub() { hub_https::set_ca_file({}); }
  hub_https::ConnectOptions options() const {
    hub_https::ConnectOptions o;
    o.hub = hub_https::HubAddress{"https", "hub.pelbo.test", hub.port(), "/base"};
    o.lookup_fast = [](const std::string&, int) { return false; };
    o.saved_address = [](const std::string&) -> std::optional<std::string> { return "127.0.0.1"; };
    return o;
  }
  void answer(int status, std::string body, std::string type = "application/json") {
    hub.set_rest_handler([=](const RecordedRequest&) {
      RestAnswer a;
      a.status = status;
      a.body = body;
      a.content_type = type;
      if (status >= 300 && status < 400) a.headers["Location"] = "/elsewhere";
      return a;
    });
  }
};

}  // namespace

TEST(HubJson, SuccessAnswers) {
  TlsHub t;
  struct Case {
    std::string body;
    Json expected;
  } cases[] = {
      {R"({"b": 2, "a": [1]})", Json{{"b", 2}, {"a", {1}}}},
      {"", Json::object()},
      {"[1, 2]", Json::object()},
      {"not json", Json::object()},
  };
  for (const auto& c : cases) {
    t.answer(200, c.body);
    EXPECT_EQ(hub_json("GET", "/api/v1/things", std::nullopt, 5, t.options()), c.expected) << c.body;
  }
  auto seen = t.hub.requests().back();
  EXPECT_EQ(seen.target, "/base/api/v1/things");
  EXPECT_EQ(seen.headers["authorization"], "Bearer " + KEY);
  EXPECT_EQ(seen.headers["accept"], "application/json");
  EXPECT_EQ(seen.headers.count("x-pelbo-client"), 0u);
}

TEST(HubJson, ABodyOnlyWithItsContentType) {
  TlsHub t;
  t.answer(200, "{}");
  hub_json("POST", "/api/v1/pair/approve", std::nullopt, 5, t.options());
  hub_json("POST", "/api/v1/pair/approve", Json::object(), 5, t.options());
  auto seen = t.hub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers.count("content-type"), 0u);
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[1].headers["content-type"], "application/json");
  EXPECT_EQ(seen[1].body, "{}");
}

TEST(HubJson, ErrorAnswersAndTheirSentences) {
  TlsHub t;
  struct Case {
    int status;
    std::string body, type, message;
    bool offline;
  } cases[] = {
      {404, R"({"detail": "No such key."})", "application/json", "No such key.", false},
      {404, R"({"detail": "   "})", "application/json", "The hub answered HTTP 404.", false},
      {404, "<html>gone</html>", "text/html", "The hub answered HTTP 404.", false},
      {422, R"({"detail": [{"loc": "x"}]})", "application/json", "The hub answered HTTP 422.", false},
      {401, R"({"detail": "bad"})", "application/json", "The hub rejected this PC's token (check PELBO_REMOTE_TOKEN).", false},
      {403, "", "application/json", "The hub rejected this PC's token (check PELBO_REMOTE_TOKEN).", false},
      {503, "", "text/plain", "Your Pelbo server isn't answering (HTTP 503) — it may be restarting.", true},
      {502, "", "text/plain", "Your Pelbo server isn't answering (HTTP 502) — it may be restarting.", true},
      // A redirect is not followed: the request never reached its handler.
      {302, "", "text/plain", "The hub answered HTTP 302.", false},
      {307, R"({"ok": true})", "application/json", "The hub answered HTTP 307.", false},
      // The hub's own text echoing the key never becomes the message.
      {400, R"({"detail": "Key )" + KEY + R"( is odd"})", "application/json", "The hub answered HTTP 400.", false},
  };
  for (const auto& c : cases) {
    t.answer(c.status, c.body, c.type);
    try {
      hub_json("GET", "/api/v1/keys", std::nullopt, 5, t.options());
      ADD_FAILURE() << c.status << " gave no error";
    } catch (const HubError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.status;
      EXPECT_EQ(e.status, c.status);
      EXPECT_EQ(e.offline, c.offline) << c.status;
      EXPECT_EQ(std::string(e.what()).find(KEY), std::string::npos);
    }
  }
  EXPECT_EQ(t.hub.requests().size(), std::size(cases));  // one request each: no redirect followed
}

TEST(HubJson, AnUnreachableHubIsOffline) {
  ScopedKey key(KEY);
  hub_https::ConnectOptions o;
  o.hub = hub_https::HubAddress{"http", "127.0.0.1", pelbo::testing::closed_loopback_port(), ""};
  try {
    hub_json("GET", "/api/v1/keys", std::nullopt, 5, o);
    ADD_FAILURE() << "a refused connection gave no error";
  } catch (const HubError& e) {
    EXPECT_EQ(std::string(e.what()), "Can't reach your Pelbo server (127.0.0.1).");
    EXPECT_FALSE(e.status);
    EXPECT_TRUE(e.offline);
  }
}

TEST(HubJson, AnUntrustedCertificateIsOffline) {
  TlsHub t;
  hub_https::set_ca_file({});  // the system's store does not know the test CA
  t.answer(200, "{}");
  try {
    hub_json("GET", "/api/v1/keys", std::nullopt, 5, t.options());
    ADD_FAILURE() << "an untrusted certificate gave no error";
  } catch (const HubError& e) {
    EXPECT_EQ(std::string(e.what()), "Can't reach your Pelbo server (hub.pelbo.test).");
    EXPECT_TRUE(e.offline);
  }
  EXPECT_TRUE(t.hub.requests().empty());
}

TEST(HubJson, WebLinksCarryTheKeyInTheFragment) {
  EXPECT_EQ(web_url_for("wss://hub.example.com/ws/devices", "/dashboard", "a+b/c"),
            "https://hub.example.com/dashboard#token=a%2Bb%2Fc");
  EXPECT_EQ(web_url_for("ws://127.0.0.1:8000/pelbo/ws/devices", "/call", "A_b.c-d~e f"),
            "http://127.0.0.1:8000/pelbo/call#token=A_b.c-d~e%20f");
  ScopedKey key("a+b/c");
  EXPECT_TRUE(_web_url("/dashboard").ends_with("/dashboard#token=a%2Bb%2Fc"));
}
