// The update watcher: a background thread that asks the hub for a newer
// release every few hours and tells the user once about each new version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::updater_skill {

// PELBO_UPDATE_CHECK: "off", "0", "false" or "no" turns checks off; the
// packaged program checks unless so; a source-tree run only on "on", "1",
// "true" or "yes".
bool background_checks_enabled();
// True only when the prefs key auto_update is exactly true.
bool auto_update_wanted();

// One check: notifies once per new version, or installs it when automatic
// updates are wanted and this copy can replace itself. Gives the check's result.
Json check_now(std::optional<bool> auto_apply = std::nullopt);

// Installs the newest release; the install module registers it. Without
// one, a check never installs.
using ApplyHandler = std::function<Json(const Json& payload)>;
void set_apply_handler(ApplyHandler handler);
// Removes what earlier updates left behind; the install module registers it.
void set_cleanup_handler(std::function<void()> handler);

// Tells the user how the last update went, when its result file is there,
// and removes the file.
void report_last_update();

// Notices and log lines through the watcher's registrations; dropped without one.
void _say(const std::string& title, const std::string& message);
void _log(const std::string& text);

struct WatcherTiming {
  double first_delay = 90;
  double interval = 21600;
  const Clock* clock = nullptr;  // the real clock when none
  Sleeper* sleeper = nullptr;    // the real sleeper when none
};

using NotifyFn = std::function<void(const std::string& title, const std::string& message)>;
using HubFn = std::function<std::pair<std::string, std::string>()>;
using RunningFn = std::function<bool()>;
using LogFn = std::function<void(const std::string& text)>;

// Registers where notices and log lines go, as the watcher's start does.
void register_messages(NotifyFn notify, LogFn log);

// Registers the callbacks (a hub source only when given; no is_running
// means always running) and starts "pelbo-update-check" unless it runs.
// False when checks are off.
bool start_background_checks(NotifyFn notify, HubFn get_hub, RunningFn is_running, LogFn log,
                             const WatcherTiming& timing = {});
// True while the watcher thread runs.
bool watcher_alive();

}  // namespace pelbo::updater_skill
