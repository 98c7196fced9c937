#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app_window/app.h"
#include "app_window/hub_json.h"
#include "app_window/pages/integrations_page.h"
#include "support/hub_settings.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::HubSettings;
using pelbo::testing::PageScene;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::SceneOptions;
using pelbo::testing::with_interp;

namespace {

IntegrationsPage& integrations(PageScene& s) {
  return dynamic_cast<IntegrationsPage&>(*s.app.page("integrations"));
}

std::string text_of(tk::Interp& tk, const std::string& widget) { return tk.call({widget, "cget", "-text"}); }
std::string color_of(tk::Interp& tk, const std::string& label) {
  return tk.call({"ttk::style", "lookup", tk.call({label, "cget", "-style"}), "-foreground"});
}
bool packed(tk::Interp& tk, const std::string& widget) { return tk.call({"winfo", "manager", widget}) == "pack"; }

RestAnswer json(const Json& body, int status = 200) {
  RestAnswer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

// A small hub that keeps the account's keys, apps and feature states.
struct AccountRest {
  std::mutex mutex;
  Json keys = Json::array();
  Json apps = Json::array();
  Json features = Json::array();
  int next = 1;

  RestAnswer answer(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    const std::string keys_path = "/api/v1/api-keys", apps_path = "/api/v1/integrations";
    if (r.target == keys_path && r.method == "GET") return json({{"keys", keys}});
    if (r.target == keys_path && r.method == "POST") {
      const Json body = Json::parse(r.body);
      const std::string id = "k" + std::to_string(next++);
      keys.push_back({{"id", id}, {"name", body["name"]}, {"prefix", "pbk_" + id}, {"created_at", 1.7e9}});
      return json({{"success", true}, {"key", {{"id", id}, {"token", "pbk_" + id + "_SECRETFULLTEXT"}}}});
    }
    if (r.method == "DELETE" && r.target.starts_with(keys_path + "/")) return remove(keys,
        r.target.substr(keys_path.size() + 1));
    if (r.target == apps_path && r.method == "GET") return json({{"integrations", apps}});
    if (r.target == apps_path && r.method == "POST") {
      Json body = Json::parse(r.body);
      body["id"] = "a" + std::to_string(next++);
      body["status"] = "online";
      apps.push_back(body);
      return json({{"success", true}});
    }
    if (r.method == "DELETE" && r.target.starts_with(apps_path + "/")) return remove(apps,
        r.target.substr(apps_path.size() + 1));
    if (r.target == "/api/v1/features") return json({{"features", features}});
    return json({{"detail", "Not found."}}, 404);
  }
  RestAnswer remove(Json& list, const std::string& id) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if ((*it)["id"] == id) {
        list.erase(it);
        return json({{"success", true}});
      }
    return json({{"detail", "No such record."}}, 404);
  }
};

std::vector<std::string> calls(const pelbo::testing::TestHub& hub) {
  std::vector<std::string> out;
  for (const RecordedRequest& r : hub.requests())
    if (r.target.starts_with("/api/")) out.push_back(r.method + " " + r.target);
  return out;
}

}  // namespace

TEST(IntegrationsPage, KeysAndAppsOnTheHub) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    auto& hub = scene.fx.hub;
    auto& toasts = scene.fx.toasts;
    HubSettings settings(hub.ws_url());
    AccountRest rest;
    rest.features = {{{"name", "fathom"}, {"status", {{"state", "off"}}}}};
    hub.set_rest_handler([&rest](const RecordedRequest& r) { return rest.answer(r); });
    IntegrationsPage& page = integrations(scene);
    std::mutex opened_mutex;
    std::vector<std::string> opened;
    page.open_in_browser = [&](const std::string& url) {
      std::lock_guard lock(opened_mutex);
      opened.push_back(url);
    };

    scene.app.show_page("integrations");
    ASSERT_TRUE(page.built);
    ASSERT_TRUE(scene.settle(
        [&] { return !page.keys_empty.empty() && !page.apps_empty.empty() && calls(hub).size() == 3; }));
    EXPECT_EQ(text_of(tk, page.keys_empty), "No external API keys generated yet.");
    EXPECT_EQ(text_of(tk, page.apps_empty), "No external apps connected yet.");
    EXPECT_EQ(text_of(tk, page.fathom_badge), "Not Connected");
    EXPECT_FALSE(packed(tk, page.banner->path));

    // A blank name sends nothing.
    page.key_entry->set("   ");
    tk.call({page.generate_button->path, "invoke"});
    EXPECT_EQ(toasts.back().title, "Name required");
    EXPECT_EQ(calls(hub).size(), 3u);  // only the three reads of the showing

    page.key_entry->set("  Plenwork Integration ");
    tk.call({page.generate_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return page.key_rows.size() == 1; }));
    const std::vector<RecordedRequest> requests = hub.requests();
    const RecordedRequest& post = requests[requests.size() - 2];
    EXPECT_EQ(post.method + " " + post.target, "POST /api/v1/api-keys");
    EXPECT_EQ(post.body, R"({"name":"Plenwork Integration"})");
    EXPECT_EQ(requests.back().method + " " + requests.back().target, "GET /api/v1/api-keys");
    EXPECT_TRUE(packed(tk, page.banner->path));
    EXPECT_EQ(text_of(tk, page.banner_text), "API Key Created (Save this now):\npbk_k1_SECRETFULLTEXT");
    EXPECT_EQ(page.key_entry->get(), "");
    EXPECT_EQ(text_of(tk, page.key_rows[0].name), "Plenwork Integration");
    EXPECT_TRUE(text_of(tk, page.key_rows[0].line).starts_with("pbk_k1  \u00b7  Created "));
    EXPECT_EQ(toasts.back().title, "API Key Created");
    EXPECT_EQ(toasts.back().message, "Save your key securely.");
    EXPECT_TRUE(page.keys_empty.empty());
    for (const auto& line : scene.app.log_lines) EXPECT_EQ(line.second.find("SECRETFULLTEXT"), std::string::npos);

    // Copy Key: the key on the clipboard, not in the toast.
    tk.call({page.copy_key_button->path, "invoke"});
    EXPECT_EQ(tk.call({"clipboard", "get"}), "pbk_k1_SECRETFULLTEXT");
    EXPECT_EQ(toasts.back().message, "API key copied to clipboard.");

    // Revoke: DELETE, then the list again; the banner stays.
    const std::size_t before = calls(hub).size();
    tk.call({page.key_rows[0].buttons[0].path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return toasts.back().title == "Revoked"; }));
    std::vector<std::string> seen = calls(hub);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + long(before), seen.end()),
              (std::vector<std::string>{"DELETE /api/v1/api-keys/k1", "GET /api/v1/api-keys"}));
    EXPECT_TRUE(page.key_rows.empty());
    EXPECT_EQ(text_of(tk, page.keys_empty), "No external API keys generated yet.");
    EXPECT_TRUE(packed(tk, page.banner->path));
    EXPECT_EQ(page.generated_key, "pbk_k1_SECRETFULLTEXT");

    // An app without a key, then its test and removal.
    page.app_name->set("CRM");
    page.app_url->set(" https://crm.example/api ");
    tk.call({page.save_app_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return toasts.back().title == "Connected"; }));
    EXPECT_EQ(toasts.back().message, "CRM integration saved.");
    ASSERT_EQ(page.app_rows.size(), 1u);
    EXPECT_EQ(text_of(tk, page.app_rows[0].line), "https://crm.example/api  \u00b7  Status: online");
    EXPECT_EQ(color_of(tk, page.app_rows[0].line), GREEN);
    EXPECT_EQ(page.app_name->get(), "");
    {
      std::lock_guard lock(rest.mutex);
      EXPECT_EQ(rest.apps[0]["auth_type"], "none");
      EXPECT_EQ(rest.apps[0]["api_key"], "");
    }
    tk.call({page.app_rows[0].buttons[1].path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return toasts.back().title == "Deleted"; }));
    EXPECT_EQ(calls(hub).back(), "GET /api/v1/integrations");
    EXPECT_TRUE(page.app_rows.empty());

    // Pre-fill keeps the key entry and sends nothing.
    page.app_key->set("tok");
    const std::size_t quiet = calls(hub).size();
    tk.call({page.plenwork_button->path, "invoke"});
    EXPECT_EQ(page.app_name->get(), "Tarnwick Plenwork");
    EXPECT_EQ(page.app_key->get(), "tok");
    EXPECT_EQ(toasts.back().title, "Pre-filled");
    EXPECT_EQ(calls(hub).size(), quiet);

    // "Fathom ↗" opens the service's site at once.
    tk.call({page.fathom_site_button->path, "invoke"});
    std::lock_guard lock(opened_mutex);
    EXPECT_EQ(opened, std::vector<std::string>{FATHOM_SITE});
  });
}

TEST(IntegrationsPage, WithTheHubStoppedShowingIsQuietAndActionsSayWhy) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    auto& toasts = scene.fx.toasts;
    const std::string dead = "ws://127.0.0.1:" + std::to_string(pelbo::testing::closed_loopback_port()) + "/ws/devices";
    HubSettings settings(dead);
    IntegrationsPage& page = integrations(scene);
    page.ensure_built();
    std::atomic<int> answered{0};
    page.hub = [inner = page.hub, &answered](const std::string& m, const std::string& p, const std::optional<Json>& b) {
      struct Count {
        std::atomic<int>& n;
        ~Count() { ++n; }
      } count{answered};
      return inner(m, p, b);
    };
    const std::size_t toasts_before = toasts.size();
    scene.app.show_page("integrations");
    ASSERT_TRUE(scene.settle([&] { return answered.load() == 3; }));
    ASSERT_TRUE(scene.drain());
    EXPECT_EQ(toasts.size(), toasts_before);
    EXPECT_TRUE(page.keys_empty.empty());  // nothing drawn at all
    EXPECT_TRUE(page.key_rows.empty());
    EXPECT_EQ(text_of(tk, page.fathom_badge), "Not Connected");

    std::string sentence;
    try {
      hub_json("GET", "/api/v1/api-keys");
    } catch (const HubError& e) {
      sentence = e.what();
    }
    ASSERT_TRUE(sentence.starts_with("Can't reach your Pelbo server")) << sentence;
    page.key_entry->set("Scraper");
    tk.call({page.generate_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return toasts.size() > toasts_before; }));
    EXPECT_EQ(toasts.back().title, "Failed");
    EXPECT_EQ(toasts.back().message, sentence);
    EXPECT_EQ(toasts.back().kind, "error");
    EXPECT_FALSE(packed(tk, page.banner->path));
  });
}

TEST(IntegrationsPage, ScreenshotsOfTheCatalogAndListsAtTwoWidths) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    auto& hub = scene.fx.hub;
    HubSettings settings(hub.ws_url());
    AccountRest rest;
    rest.keys = {{{"id", "k1"}, {"name", "Plenwork Integration"}, {"prefix", "pbk_3f9a"}, {"created_at", 1.7e9}},
                 {{"id", "k2"}, {"name", "Lead scraper"}}};
    rest.apps = {{{"id", "a1"}, {"name", "CRM"}, {"base_url", "https://crm.example/api"}, {"status", "online"}},
                 {{"id", "a2"}, {"name", "Old wiki"}, {"base_url", "http://wiki.lan"}, {"status", "unreachable"}},
                 {{"id", "a3"}, {"name", "Webhook relay"}}};
    rest.features = {{{"name", "fathom"}, {"status", {{"state", "on"}, {"text", "Connected as Ana"}}}}};
    hub.set_rest_handler([&rest](const RecordedRequest& r) { return rest.answer(r); });
    IntegrationsPage& page = integrations(scene);
    scene.app.show_page("integrations");
    ASSERT_TRUE(scene.settle([&] { return page.app_rows.size() == 3 && page._fathom_connected; }));
    EXPECT_EQ(text_of(tk, page.fathom_badge), "\u25cf Connected");
    EXPECT_EQ(text_of(tk, page.fathom_button->path), "Connected");
    EXPECT_EQ(color_of(tk, page.app_rows[1].line), RED);
    EXPECT_EQ(color_of(tk, page.app_rows[2].line), AMBER);
    page._slack_connect_done({"connected", "", ""});
    EXPECT_EQ(text_of(tk, page.slack_badge), "\u25cf Connected");
    page._show_created_key("pbk_k9_EXAMPLEKEYTEXT0123456789");
    page._show_fathom_key_drawer();
    ASSERT_FALSE(scene.screenshot("integrations_wide", 1400, 1000).empty());
    ASSERT_FALSE(scene.screenshot("integrations_narrow", 880, 1000).empty());
  });
}

TEST(IntegrationsPage, ConnectorsOpenTheBrowserAndTheKeyDrawer) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    PageScene scene(tk);
    auto& hub = scene.fx.hub;
    auto& toasts = scene.fx.toasts;
    HubSettings settings(hub.ws_url());
    std::mutex mutex;
    std::vector<std::string> opened;
    int fathom_connects = 0;
    hub.set_rest_handler([&](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      if (r.target == "/api/v1/features")
        return json({{"features",
                      {{{"name", "fathom"}, {"status", {{"state", "off"}}}},
                       {{"name", "slack_bot"}, {"status", {{"state", "off"}}}, {"platform_ready", true}}}}});
      if (r.target == "/api/v1/features/slack_bot/actions/connect")
        return json({{"ok", true}, {"url", "https://slack.example/oauth?state=7"}});
      if (r.target == "/api/v1/features/fathom/actions/connect") {
        ++fathom_connects;
        return json({{"detail", "Only on the website."}}, 403);
      }
      return json({{"detail", "Not found."}}, 404);
    });
    IntegrationsPage& page = integrations(scene);
    page.open_in_browser = [&](const std::string& url) {
      std::lock_guard lock(mutex);
      opened.push_back(url);
    };
    scene.app.show_page("integrations");

    tk.call({page.slack_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] {
      std::lock_guard lock(mutex);
      return !opened.empty() && !toasts.empty() && toasts.back().title == "Add to Slack";
    }));
    EXPECT_EQ(toasts.back().duration, 8);
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(opened, std::vector<std::string>{"https://slack.example/oauth?state=7"});
    }

    // A hub that connects only on its website: its Features page with this
    // PC's key, and the poll for the connection starts.
    tk.call({page.fathom_button->path, "invoke"});
    ASSERT_TRUE(scene.settle([&] { return !toasts.empty() && toasts.back().title == "Connect Fathom"; }));
    EXPECT_EQ(toasts.back().message,
        "Connections are made on the Pelbo website. It's opening: press Connect Fathom there.");
    ASSERT_TRUE(scene.settle([&] {
      std::lock_guard lock(mutex);
      return opened.size() == 2;
    }));
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(opened[1], _web_url("/features"));
      EXPECT_NE(opened[1].find("/features#token="), std::string::npos);
      EXPECT_EQ(fathom_connects, 1);
    }
    EXPECT_TRUE(page.poll->running());
    for (const auto& line : scene.app.log_lines) EXPECT_EQ(line.second.find(pelbo::testing::TEST_KEY),
        std::string::npos);

    // The key drawer: a blank key sends nothing; Cancel hides it and keeps the text.
    tk.call({page.fathom_key_button->path, "invoke"});
    EXPECT_TRUE(packed(tk, page.drawer->path));
    page.fathom_key->set("   ");
    // Asked of the hub besides the poll's reads, which go on meanwhile.
    auto asked_besides_poll = [&] {
      std::size_t n = 0;
      for (const RecordedRequest& r : hub.requests()) n += r.target != "/api/v1/features";
      return n;
    };
    const std::size_t asked = asked_besides_poll();
    tk.call({page.save_fathom_button->path, "invoke"});
    EXPECT_EQ(toasts.back().title, "Key required");
    EXPECT_EQ(asked_besides_poll(), asked);
    page.fathom_key->set("fk_typed");
    tk.call({page.cancel_fathom_button->path, "invoke"});
    EXPECT_FALSE(packed(tk, page.drawer->path));
    EXPECT_EQ(page.fathom_key->get(), "fk_typed");

    // Manage Google opens the sign-in window and asks the hub nothing.
    int sign_ins = 0;
    page.sign_in = [&] { ++sign_ins; };
    tk.call({page.google_button->path, "invoke"});
    EXPECT_EQ(sign_ins, 1);
    EXPECT_EQ(asked_besides_poll(), asked);
  });
}
