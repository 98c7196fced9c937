#include "app_window/pages/integrations_model.h"

#include <ctime>

#include "app_window/pages/integrations_features.h"
#include "app_window/toolkit.h"
#include "base/clock.h"
#include "base/text.h"

namespace pelbo {
namespace {

// The id as one path segment: "." and ".." would name this folder or the
// one above, so their dots are encoded too.
std::string segment(const std::string& id) {
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return percent_encode(id);
}

// year-month-day hour:minute of `t` in local time; "" when it can't be told.
std::string local_minute(double t) {
  const std::optional<std::tm> tm = local_time(static_cast<std::time_t>(t));
  if (!tm) return "";
  char out[32];
  return std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &*tm) ? std::string(out) : std::string();
}

}  // namespace

std::string api_key_path(const std::string& id) { return std::string(API_KEYS_PATH) + "/" + segment(id); }
std::string integration_path(const std::string& id) { return std::string(INTEGRATIONS_PATH) + "/" + segment(id); }
std::string integration_test_path(const std::string& id) { return integration_path(id) + "/test"; }

Json answer_list(const Json& answer, const char* key) {
  const Json& list = member(answer, key);
  return list.is_array() ? list : Json::array();
}

std::string record_id(const Json& record) { return text(member(record, "id")); }

KeyRow key_row(const Json& key, double now) {
  const std::optional<double> created = num(member(key, "created_at"));
  return {nonempty_text(member(key, "name"), "Key"),
          nonempty_text(member(key, "prefix"), KEY_PREFIX_PLACEHOLDER) + "  \u00b7  Created " +
              local_minute(created ? *created : now)};
}

std::string status_color(const std::string& status) {
  if (status == "online") return GREEN;
  if (status == "unreachable") return RED;
  return AMBER;
}

AppRow app_row(const Json& app) {
  const std::string status = nonempty_text(member(app, "status"), "configured");
  return {nonempty_text(member(app, "name"), "App"), text(member(app, "base_url")) + "  \u00b7  Status: " + status,
          status_color(status)};
}

std::optional<std::string> key_name(const std::string& typed) {
  std::string name = trim(typed);
  if (name.empty()) return std::nullopt;
  return name;
}

std::string created_token(const Json& answer) { return text(member(member(answer, "key"), "token")); }

std::string created_key_text(const std::string& token) { return "API Key Created (Save this now):\n" + token; }

std::optional<Json> app_body(const AppForm& form) {
  const std::string name = trim(form.name), url = trim(form.base_url), key = trim(form.api_key);
  if (name.empty() || url.empty()) return std::nullopt;
  return Json{{"name", name},
              {"base_url", url},
              {"auth_type", key.empty() ? "none" : "bearer"},
              {"api_key", key},
              {"description", trim(form.description)}};
}

Notice test_notice(const Json& answer) {
  return {"Integration Test", nonempty_text(member(answer, "message"), "Test completed."),
          member(answer, "success") == true ? "success" : "error"};
}

std::string refused_text(const Json& answer, const std::string& fallback) {
  return nonempty_text(member(answer, "error"), nonempty_text(member(answer, "detail"), fallback));
}

std::string examples_text() {
  struct Example {
    const char* title;
    const char* path;
    const char* body;
  };
  const Example examples[] = {
      {"1. Voice Call Alert from External App", "/api/v1/query",
       R"({"query": "Call me to remind me about the client demo", "voice": true})"},
      {"2. Post a Lead or Task to Pelbo from Scrapers/Plenwork", "/api/v1/scraper/lead",
       R"({"title": "High budget lead", "platform": "Fiverr", "budget": "$2000"})"},
  };
  std::string out;
  for (const Example& e : examples) {
    if (!out.empty()) out += "\n\n";
    out += std::string("# ") + e.title + "\n";
    out += std::string("curl -X POST http://localhost:8000") + e.path + " \\\n";
    out += "  -H 'Authorization: Bearer <YOUR_API_KEY>' \\\n";
    out += "  -H 'Content-Type: application/json' \\\n";
    out += std::string("  -d '") + e.body + "'";
  }
  return out;
}

ConnectEffect fathom_connect_effect(const ConnectOutcome& o) {
  ConnectEffect e;
  if (o.kind == "connected") {
    e.connected = true;
    e.notice = {"Fathom", "Fathom is already connected.", "success"};
  } else if (o.kind == "url") {
    e.open = "url";
    e.poll = true;
    e.notice = {"Connect Fathom",
                "Fathom opened in your browser. Sign in and allow access; this turns green when it's done."};
  } else if (o.kind == "web") {
    e.open = "web";
    e.poll = true;
    e.notice = {"Connect Fathom", o.text.empty() ? "Open the Pelbo website to connect." : o.text};
  } else if (o.kind == "owner_steps") {
    e.drawer = true;
    e.notice = {"Fathom", o.text.empty() ? "One-click isn't set up yet." : o.text, "info", 9};
  } else {
    e.notice = {"Fathom", o.text.empty() ? "Fathom couldn't be connected." : o.text, "error"};
  }
  return e;
}

ConnectEffect slack_connect_effect(const ConnectOutcome& o) {
  ConnectEffect e;
  if (o.kind == "connected") {
    e.connected = true;
    e.notice = {"Slack", o.text.empty() ? "Slack is already connected." : o.text, "success"};
  } else if (o.kind == "url") {
    e.open = "url";
    e.notice = {"Add to Slack",
                "Slack opened in your browser. Pick your workspace and press Allow, then send Pelbo a direct message.",
                "info", 8};
  } else if (o.kind == "web") {
    e.open = "web";
    e.notice = {"Add to Slack", o.text.empty() ? "Open the Pelbo website to connect." : o.text};
  } else if (o.kind == "owner_steps") {
    e.notice = {"Slack", o.text.empty() ? "One-click Slack isn't set up yet." : o.text, "info", 10};
  } else {
    e.notice = {"Slack", o.text.empty() ? "Slack couldn't be connected." : o.text, "error"};
  }
  return e;
}

ConnectEffect fathom_key_effect(const KeySaveOutcome& o) {
  ConnectEffect e;
  if (o.ok) {
    e.hide_drawer = true;
    e.connected = true;
    e.notice = {"Fathom Connected", o.text.empty() ? "Fathom connected." : o.text, "success"};
  } else if (o.web) {
    e.open = "web";
    e.notice = {"Fathom", o.text.empty() ? "Use the Pelbo website to save the key." : o.text, "info", 9};
  } else {
    e.notice = {"Fathom", o.text.empty() ? "Couldn't save the key." : o.text, "error"};
  }
  return e;
}

Notice poll_connected_notice() {
  return {"Fathom Connected", "Pelbo can now read your Fathom meetings.", "success"};
}

Notice poll_gave_up_notice() { return {"Fathom", "Still not connected. Press Connect Fathom to try again."}; }

BadgeLook fathom_badge_look(bool connected) {
  if (connected) return {"\u25cf Connected", GREEN, tint(GREEN, 0.15)};
  return {"Not Connected", MUTED, CARD};
}

BadgeLook slack_badge_look(bool connected) {
  if (connected) return {"\u25cf Connected", GREEN, tint(GREEN, 0.15)};
  return {"Webhook", MUTED, CARD};
}

}  // namespace pelbo
