// What the Integrations page decides without the toolkit: the hub paths of
// its keys and apps, the rows it draws from the hub's records, the checks
// before a key or an app is sent, the body of a saved app, and the toasts
// that follow the hub's answers and the connectors' outcomes.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace pelbo {

struct ConnectOutcome;
struct KeySaveOutcome;

// A toast as the page shows it.
struct Notice {
  std::string title, message, kind = "info";
  double duration = 4.5;
};

// The hub's paths; an id is percent-encoded as one path segment, so a slash
// or "?" in it can't reach another path.
inline constexpr const char* API_KEYS_PATH = "/api/v1/api-keys";
inline constexpr const char* INTEGRATIONS_PATH = "/api/v1/integrations";
std::string api_key_path(const std::string& id);
std::string integration_path(const std::string& id);
std::string integration_test_path(const std::string& id);

// The list under `key` of a hub answer; empty when absent or not a list.
Json answer_list(const Json& answer, const char* key);
// The text of an id that may come as text or number; "" when absent.
std::string record_id(const Json& record);

// Shown for a key record without its prefix.
inline constexpr const char* KEY_PREFIX_PLACEHOLDER = "pbk_...";

// One row of the key list: the name ("Key" without one) and
// "{prefix}  ·  Created {year-month-day hour:minute}" in local time, the
// time `now` when the record has none.
struct KeyRow {
  std::string name, line;
};
KeyRow key_row(const Json& key, double now);

// One row of the app list: the name ("App" without one) and
// "{base_url}  ·  Status: {status}" ("configured" without a status), in the
// status's colour.
struct AppRow {
  std::string name, line, color;
};
AppRow app_row(const Json& app);
// GREEN for "online", RED for "unreachable", AMBER for anything else.
std::string status_color(const std::string& status);

// The key's name as sent: white space off both ends; none when empty.
std::optional<std::string> key_name(const std::string& typed);
// The new key's full text inside a creation answer; "" when absent.
std::string created_token(const Json& answer);
// The banner's text for a new key.
std::string created_key_text(const std::string& token);

// The four entries of the app form, as typed.
struct AppForm {
  std::string name, base_url, api_key, description;
};
// The body of a saved app, each value with white space off both ends;
// none when the name or the base URL is empty.
std::optional<Json> app_body(const AppForm& form);

// The toast of an app's test answer.
Notice test_notice(const Json& answer);
// The sentence of a creation or save answer whose `success` isn't true.
std::string refused_text(const Json& answer, const std::string& fallback);

// The example requests of the examples card.
std::string examples_text();

// The Plenwork tile's prefill of the app form.
inline constexpr const char* PLENWORK_NAME = "Tarnwick Plenwork";
inline constexpr const char* PLENWORK_URL = "http://localhost:3000";
inline constexpr const char* PLENWORK_DESCRIPTION = "Two-way sprint tracking, project issues & tasks";
// The meeting-notes service's website.
inline constexpr const char* FATHOM_SITE = "https://fathom.video";

// What the page does with a connector's outcome.
struct ConnectEffect {
  Notice notice;
  std::string open;         // "url": the outcome's address; "web": the hub's Features page; "": nothing
  bool poll = false;        // start (or extend) polling for the connection
  bool drawer = false;      // show the key drawer
  bool hide_drawer = false;  // hide the key drawer and clear its entry
  bool connected = false;   // show the badge connected
};
ConnectEffect fathom_connect_effect(const ConnectOutcome& outcome);
ConnectEffect slack_connect_effect(const ConnectOutcome& outcome);
ConnectEffect fathom_key_effect(const KeySaveOutcome& outcome);

// The toasts at the end of the poll after a Fathom connect.
Notice poll_connected_notice();
Notice poll_gave_up_notice();

// A badge: text, text colour and fill.
struct BadgeLook {
  std::string text, color, fill;
};
BadgeLook fathom_badge_look(bool connected);
BadgeLook slack_badge_look(bool connected);

}  // namespace pelbo
