#include "app_window/pages/integrations_features.h"

#include "app_window/hub_json.h"
#include "base/text.h"

namespace pelbo {
namespace {

// The texts of one connectable feature.
struct Connector {
  const char* name;
  const char* missing;
  const char* owner_steps;
  const char* website;
  const char* fallback;
};

const Connector SLACK{
    "slack_bot",
    "This hub doesn't have the Slack connection yet. Update the hub, then try again.",
    "One-click Slack isn't set up on this hub yet: the Pelbo admin registers the Slack app once (Features > Slack "
    "bot > Show the Slack app manifest). After that every person presses Add to Slack for their own account.",
    "Connections are made on the Pelbo website. It's opening: press Add to Slack there.",
    "Slack couldn't be connected.",
};

const Connector FATHOM{
    "fathom",
    "This hub doesn't have the Fathom connection yet. Update the hub, then try again.",
    "One-click Fathom isn't set up on this hub yet: the platform admin registers the Fathom app once "
    "(https://developers.fathom.ai/oauth/new-app). Until then, paste your own Fathom API key.",
    "Connections are made on the Pelbo website. It's opening: press Connect Fathom there.",
    "Fathom couldn't be connected.",
};

const Json& empty_payload() {
  static const Json body = {{"payload", Json::object()}};
  return body;
}

ConnectOutcome connect(const Connector& c, const HubCall& given) {
  const HubCall hub = given ? given : default_hub_call();
  FeatureState state;
  try {
    state = feature_state(hub("GET", FEATURES_PATH, std::nullopt), c.name);
  } catch (const HubError& e) {
    return {"error", e.what(), ""};
  }
  if (!state.found) return {"error", c.missing, ""};
  if (state.connected) return {"connected", state.text, ""};
  if (!state.ready) return {"owner_steps", c.owner_steps, ""};
  Json answer;
  try {
    answer = hub("POST", std::string(FEATURES_PATH) + "/" + c.name + "/actions/connect", empty_payload());
  } catch (const HubError& e) {
    if (e.status == 403) return {"web", c.website, ""};
    return {"error", e.what(), ""};
  }
  const Json& url = member(answer, "url");
  if (member(answer, "ok") == true && url.is_string() && url.get<std::string>().starts_with("https://"))
    return {"url", "", url.get<std::string>()};
  return {"error", nonempty_text(member(answer, "error"), c.fallback), ""};
}

}  // namespace

std::string nonempty_text(const Json& value, const std::string& fallback) {
  return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : fallback;
}

HubCall default_hub_call() {
  return [](const std::string& method, const std::string& path, const std::optional<Json>& body) {
    return hub_json(method, path, body);
  };
}

FeatureState feature_state(const Json& res, const std::string& name) {
  const Json& list = member(res, "features");
  if (!list.is_array()) return {};
  for (const Json& f : list) {
    if (!f.is_object() || member(f, "name") != name) continue;
    const Json& status = member(f, "status");
    const Json& state = member(status, "state");
    FeatureState out;
    out.found = true;
    out.connected = state == "on";
    out.ready = member(f, "platform_ready") != false;
    out.text = text(member(status, "text"));
    return out;
  }
  return {};
}

FeatureState fathom_status(const Json& res) { return feature_state(res, FATHOM.name); }

ConnectOutcome slack_connect(const HubCall& hub) { return connect(SLACK, hub); }
ConnectOutcome fathom_connect(const HubCall& hub) { return connect(FATHOM, hub); }

KeySaveOutcome fathom_save_key(const std::string& typed, const HubCall& given) {
  const std::string key = trim(typed);
  if (key.empty()) return {false, false, "Please enter your Fathom API key."};
  const HubCall hub = given ? given : default_hub_call();
  try {
    hub("POST", std::string(FEATURES_PATH) + "/fathom/settings", Json{{"values", {{"api_key", key}}}});
  } catch (const HubError& e) {
    if (e.status == 403)
      return {false, true,
          "This hub only takes keys on its website. It's opening: paste the key under Fathom > Settings."};
    return {false, false, e.what()};
  }
  Json answer;
  try {
    answer = hub("POST", std::string(FEATURES_PATH) + "/fathom/actions/test", empty_payload());
  } catch (const HubError& e) {
    return {false, false, std::string("The key was saved but couldn't be checked: ") + e.what()};
  }
  if (member(answer, "ok") == true)
    return {true, false, nonempty_text(member(answer, "message"), "Fathom is connected.")};
  return {false, false, "The key was saved, but Fathom said: " + nonempty_text(member(answer, "error"), "no")};
}

void FathomPoll::start() {
  deadline = env_.clock.monotonic() + FATHOM_POLL_TIMEOUT_SEC;
  if (running_) return;
  running_ = true;
  _fathom_poll();
}

void FathomPoll::_fathom_poll() {
  if (_fathom_polling) return;
  _fathom_polling = true;
  hooks_.fetch([this](std::optional<FeatureState> state) { _fathom_polled(std::move(state)); });
}

void FathomPoll::_fathom_polled(std::optional<FeatureState> state) {
  _fathom_polling = false;
  if (state && state->connected) {
    running_ = false;
    if (hooks_.connected) hooks_.connected();
    return;
  }
  if (env_.clock.monotonic() < deadline) {
    wait_.restart(static_cast<long long>(FATHOM_POLL_SEC * 1000), [this] { _fathom_poll(); });
    return;
  }
  running_ = false;
  if (hooks_.gave_up) hooks_.gave_up();
}

}  // namespace pelbo
