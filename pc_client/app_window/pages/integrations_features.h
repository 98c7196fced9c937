// The hub's feature connectors as the Integrations page uses them: reading
// a feature from the hub's feature list, the one-click connects of Slack and
// Fathom, saving a pasted Fathom key, and the poll that watches for the
// Fathom connection after a connect. The functions block (workers run them)
// and reach the hub through an injected call of hub_json's form.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app_window/pages/page_model.h"
#include "base/json.h"

namespace pelbo {

// One hub REST call: (method, path, body) → the answer object; fails with
// HubError.
using HubCall = std::function<Json(const std::string& method, const std::string& path,
                                   const std::optional<Json>& body)>;

// The value when it is a non-empty text, else `fallback`.
std::string nonempty_text(const Json& value, const std::string& fallback);

// hub_json with its 20 s time-out.
HubCall default_hub_call();

inline constexpr double FATHOM_POLL_SEC = 3.0;
inline constexpr double FATHOM_POLL_TIMEOUT_SEC = 180.0;
inline constexpr const char* FEATURES_PATH = "/api/v1/features";

// One feature of the hub as read from its feature list.
struct FeatureState {
  bool found = false;
  bool connected = false;  // its status's state is "on"
  bool ready = false;      // its platform_ready is not the JSON value false
  std::string text;        // its status's text
};
FeatureState feature_state(const Json& res, const std::string& name);
FeatureState fathom_status(const Json& res);

// kind: "connected" (text), "url" (url, https only), "web" (text),
// "owner_steps" (text) or "error" (text).
struct ConnectOutcome {
  std::string kind, text, url;
};
ConnectOutcome slack_connect(const HubCall& hub = {});
ConnectOutcome fathom_connect(const HubCall& hub = {});

struct KeySaveOutcome {
  bool ok = false;
  bool web = false;
  std::string text;
};
KeySaveOutcome fathom_save_key(const std::string& key, const HubCall& hub = {});

// The poll after a Fathom connect: one chain at a time, one read in flight
// at most, the next read FATHOM_POLL_SEC after each answer, ending when the
// feature reads connected or at the first answer after the deadline. A
// start while a chain runs moves its deadline instead of starting another.
class FathomPoll {
 public:
  struct Hooks {
    // Starts one read of the feature; `done` gets it on the UI thread (none
    // when the read failed).
    std::function<void(std::function<void(std::optional<FeatureState>)> done)> fetch;
    std::function<void()> connected;  // the read found it connected
    std::function<void()> gave_up;    // the deadline passed first
  };
  FathomPoll(PageEnv env, Hooks hooks) : env_(env), hooks_(std::move(hooks)), wait_(env.timer) {}

  // Sets the deadline FATHOM_POLL_TIMEOUT_SEC from now; reads now unless a
  // chain runs already.
  void start();
  bool running() const { return running_; }
  // A read is in flight.
  bool _fathom_polling = false;
  double deadline = 0;

  void _fathom_poll();
  void _fathom_polled(std::optional<FeatureState> state);

 private:
  PageEnv env_;
  Hooks hooks_;
  OneShot wait_;
  bool running_ = false;
};

}  // namespace pelbo
