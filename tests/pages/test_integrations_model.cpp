#include <gtest/gtest.h>

#include "app_window/pages/integrations_features.h"
#include "app_window/pages/integrations_model.h"
#include "app_window/toolkit.h"
#include "base/clock.h"

using namespace pelbo;

TEST(IntegrationsModel, IdsAreOnePercentEncodedPathSegment) {
  EXPECT_EQ(api_key_path("k_12"), "/api/v1/api-keys/k_12");
  EXPECT_EQ(api_key_path("a/../b?x=1#y"), "/api/v1/api-keys/a%2F..%2Fb%3Fx%3D1%23y");
  EXPECT_EQ(api_key_path(".."), "/api/v1/api-keys/%2E%2E");
  EXPECT_EQ(integration_path("app 7"), "/api/v1/integrations/app%207");
  EXPECT_EQ(integration_test_path("x/y"), "/api/v1/integrations/x%2Fy/test");
  EXPECT_EQ(record_id(Json{{"id", 42}}), "42");
  EXPECT_EQ(record_id(Json::object()), "");
}

TEST(IntegrationsModel, ListsComeFromTheirKeyOrAreEmpty) {
  EXPECT_EQ(answer_list(Json{{"keys", {{{"id", "a"}}}}}, "keys").size(), 1u);
  for (const Json& answer : {Json::object(), Json{{"keys", "nope"}}, Json{{"keys", nullptr}}, Json::array()})
    EXPECT_EQ(answer_list(answer, "keys"), Json::array()) << answer.dump();
}

TEST(IntegrationsModel, KeyRowsNameTheKeyAndItsCreation) {
  const double now = 1.7e9;
  const std::optional<std::tm> t = local_time(static_cast<std::time_t>(now));
  ASSERT_TRUE(t);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &*t);

  KeyRow row = key_row({{"id", "1"}, {"name", "Plenwork"}, {"prefix", "pbk_3f9a"}, {"created_at", now}}, 0);
  EXPECT_EQ(row.name, "Plenwork");
  EXPECT_EQ(row.line, std::string("pbk_3f9a  \u00b7  Created ") + when);
  // No time: now; no name: "Key"; no prefix: the placeholder.
  row = key_row({{"id", "2"}}, now);
  EXPECT_EQ(row.name, "Key");
  EXPECT_EQ(row.line, std::string(KEY_PREFIX_PLACEHOLDER) + "  \u00b7  Created " + when);
}

TEST(IntegrationsModel, AppRowsColourTheirStatus) {
  struct Case {
    Json app;
    std::string name, line, color;
  };
  const Case cases[] = {
      {{{"name", "CRM"}, {"base_url", "https://crm.example"}, {"status", "online"}}, "CRM",
       "https://crm.example  \u00b7  Status: online", GREEN},
      {{{"name", "CRM"}, {"base_url", "https://crm.example"}, {"status", "unreachable"}}, "CRM",
       "https://crm.example  \u00b7  Status: unreachable", RED},
      {{{"name", "CRM"}, {"base_url", "u"}, {"status", "pending"}}, "CRM", "u  \u00b7  Status: pending", AMBER},
      {Json::object(), "App", "  \u00b7  Status: configured", AMBER},
  };
  for (const Case& c : cases) {
    const AppRow row = app_row(c.app);
    EXPECT_EQ(row.name, c.name);
    EXPECT_EQ(row.line, c.line);
    EXPECT_EQ(row.color, c.color) << c.app.dump();
  }
}

TEST(IntegrationsModel, KeyNamesAndAppFormsAreCheckedBeforeSending) {
  EXPECT_EQ(key_name("  Plenwork Integration \t"), "Plenwork Integration");
  EXPECT_FALSE(key_name(" \t "));

  // No key: "none" and an empty key.
  std::optional<Json> body = app_body({" CRM ", " https://crm.example/api ", "  ", " Leads "});
  ASSERT_TRUE(body);
  EXPECT_EQ(body->dump(),
            R"({"name":"CRM","base_url":"https://crm.example/api",)"
            R"("auth_type":"none","api_key":"","description":"Leads"})");
  body = app_body({"CRM", "not a url", " s3cr3t ", ""});
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["auth_type"], "bearer");
  EXPECT_EQ((*body)["api_key"], "s3cr3t");
  EXPECT_EQ((*body)["base_url"], "not a url");  // its form isn't checked
  EXPECT_FALSE(app_body({"CRM", "  ", "k", "d"}));
  EXPECT_FALSE(app_body({"", "https://x", "", ""}));
}

TEST(IntegrationsModel, CreatedKeysTestAnswersAndExamples) {
  EXPECT_EQ(created_token(Json{{"success", true}, {"key", {{"token", "pbk_full"}}}}), "pbk_full");
  EXPECT_EQ(created_token(Json{{"success", true}}), "");
  EXPECT_EQ(created_key_text("pbk_full"), "API Key Created (Save this now):\npbk_full");

  Notice n = test_notice(Json{{"success", false}});
  EXPECT_EQ(n.title, "Integration Test");
  EXPECT_EQ(n.message, "Test completed.");
  EXPECT_EQ(n.kind, "error");
  n = test_notice(Json{{"success", true}, {"message", "Reached in 40 ms."}});
  EXPECT_EQ(n.message, "Reached in 40 ms.");
  EXPECT_EQ(n.kind, "success");

  const std::string examples = examples_text();
  EXPECT_EQ(examples.substr(0, examples.find("\n\n")),
            "# 1. Voice Call Alert from External App\n"
            "curl -X POST http://localhost:8000/api/v1/query \\\n"
            "  -H 'Authorization: Bearer <YOUR_API_KEY>' \\\n"
            "  -H 'Content-Type: application/json' \\\n"
            "  -d '{\"query\": \"Call me to remind me about the client demo\", \"voice\": true}'");
  EXPECT_NE(examples.find("\n\n# 2. Post a Lead or Task to Pelbo from Scrapers/Plenwork\n"
                          "curl -X POST http://localhost:8000/api/v1/scraper/lead \\\n"),
            std::string::npos);
}

TEST(IntegrationsModel, ConnectOutcomesBecomeTheirEffects) {
  ConnectEffect e = fathom_connect_effect({"connected", "Signed in as Ana", ""});
  EXPECT_TRUE(e.connected);
  EXPECT_EQ(e.notice.message, "Fathom is already connected.");  // the outcome's text isn't shown
  EXPECT_EQ(e.notice.kind, "success");
  e = fathom_connect_effect({"url", "", "https://fathom.example/oauth"});
  EXPECT_EQ(e.open, "url");
  EXPECT_TRUE(e.poll);
  EXPECT_EQ(e.notice.title, "Connect Fathom");
  e = fathom_connect_effect({"web", "", ""});
  EXPECT_EQ(e.open, "web");
  EXPECT_TRUE(e.poll);
  EXPECT_EQ(e.notice.message, "Open the Pelbo website to connect.");
  e = fathom_connect_effect({"owner_steps", "Steps.", ""});
  EXPECT_TRUE(e.drawer);
  EXPECT_FALSE(e.poll);
  EXPECT_EQ(e.notice.duration, 9);
  e = fathom_connect_effect({"something", "", ""});
  EXPECT_EQ(e.notice.kind, "error");
  EXPECT_EQ(e.notice.message, "Fathom couldn't be connected.");

  e = slack_connect_effect({"url", "", "https://slack.example/add"});
  EXPECT_EQ(e.open, "url");
  EXPECT_FALSE(e.poll);  // Slack never polls
  EXPECT_EQ(e.notice.duration, 8);
  e = slack_connect_effect({"owner_steps", "", ""});
  EXPECT_EQ(e.notice.message, "One-click Slack isn't set up yet.");
  EXPECT_EQ(e.notice.duration, 10);
  e = slack_connect_effect({"connected", "", ""});
  EXPECT_TRUE(e.connected);
  EXPECT_EQ(e.notice.message, "Slack is already connected.");

  e = fathom_key_effect({true, false, ""});
  EXPECT_TRUE(e.hide_drawer && e.connected);
  EXPECT_EQ(e.notice.message, "Fathom connected.");
  e = fathom_key_effect({false, true, "On the website."});
  EXPECT_EQ(e.open, "web");
  EXPECT_FALSE(e.hide_drawer || e.connected);
  e = fathom_key_effect({false, false, ""});
  EXPECT_EQ(e.notice.message, "Couldn't save the key.");
  EXPECT_EQ(e.notice.kind, "error");
  EXPECT_FALSE(e.hide_drawer || e.connected);
}

TEST(IntegrationsModel, Badges) {
  EXPECT_EQ(fathom_badge_look(false).text, "Not Connected");
  EXPECT_EQ(fathom_badge_look(false).fill, CARD);
  EXPECT_EQ(fathom_badge_look(true).text, "\u25cf Connected");
  EXPECT_EQ(fathom_badge_look(true).fill, tint(GREEN, 0.15));
  EXPECT_EQ(slack_badge_look(false).text, "Webhook");
  EXPECT_EQ(slack_badge_look(true).color, GREEN);
}
