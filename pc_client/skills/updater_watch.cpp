#include "skills/updater_watch.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/exception_text.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/thread.h"
#include "config.h"
#include "prefs.h"
#include "skills/updater_hub.h"
#include "skills/updater_skill.h"
#include "version.h"

namespace pelbo::updater_skill {

namespace {

struct Registrations {
  NotifyFn notify;
  LogFn log;
  RunningFn is_running;
  ApplyHandler apply;
  std::function<void()> cleanup;
  const Clock* clock = nullptr;
};

std::mutex g_mutex;  // guards the registrations
Registrations g_reg;

std::mutex g_watcher_mutex;  // guards the start of the thread
std::atomic<bool> g_alive{false};

Registrations registrations() {
  std::lock_guard lock(g_mutex);
  return g_reg;
}

bool engine_running() {
  RunningFn running = registrations().is_running;
  try {
    return !running || running();
  } catch (...) {
    return false;
  }
}

// Waits `seconds` in steps of at most a second; false as soon as the engine
// stops.
bool wait_while_running(double seconds, const Clock& clock, Sleeper& sleeper) {
  double deadline = clock.monotonic() + seconds;
  while (engine_running()) {
    double left = deadline - clock.monotonic();
    if (left <= 0) return true;
    sleeper.sleep_for(std::min(1.0, left));
  }
  return false;
}

void watch(WatcherTiming timing) {
  const Clock& clock = timing.clock ? *timing.clock : system_clock();
  Sleeper& sleeper = timing.sleeper ? *timing.sleeper : real_sleeper();
  try {
    report_last_update();
  } catch (...) {
  }
  if (wait_while_running(timing.first_delay, clock, sleeper)) {
    // The install helper writes its result only after it has watched the new
    // version for a while, which can be after this start looked the first time.
    try {
      report_last_update();
    } catch (...) {
    }
    try {
      if (auto cleanup = registrations().cleanup) cleanup();
    } catch (...) {
    }
    while (engine_running()) {
      try {
        check_now();
      } catch (...) {
        _log("[-] Update check failed: " + exception_text());
      }
      if (!wait_while_running(timing.interval, clock, sleeper)) break;
    }
  }
  g_alive = false;
}

}  // namespace

bool background_checks_enabled() {
  std::string value = to_lower_ascii(trim(config::config().env("PELBO_UPDATE_CHECK").value_or("")));
  if (value == "off" || value == "0" || value == "false" || value == "no") return false;
  return program_paths().packaged || value == "on" || value == "1" || value == "true" || value == "yes";
}

bool auto_update_wanted() {
  try {
    auto value = prefs::get("auto_update");
    return value && value->is_boolean() && value->get<bool>();
  } catch (...) {
    return false;
  }
}

void set_apply_handler(ApplyHandler handler) {
  std::lock_guard lock(g_mutex);
  g_reg.apply = std::move(handler);
}

void set_cleanup_handler(std::function<void()> handler) {
  std::lock_guard lock(g_mutex);
  g_reg.cleanup = std::move(handler);
}

void _say(const std::string& title, const std::string& message) {
  if (auto notify = registrations().notify) {
    try {
      notify(title, message);
    } catch (...) {
    }
  }
}

void register_messages(NotifyFn notify, LogFn log) {
  std::lock_guard lock(g_mutex);
  g_reg.notify = std::move(notify);
  g_reg.log = std::move(log);
}

void _log(const std::string& text) {
  if (auto log = registrations().log) {
    try {
      log(text);
    } catch (...) {
    }
  }
}

void report_last_update() {
  std::filesystem::path file = UPDATES_DIR() / "update_result.json";
  Json result = _read_json(file, Json());
  if (!result.is_object()) return;
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (member(result, "ok") == true) {
    std::string v = trim(text(member(result, "version")));
    if (v.empty()) v = version::current_version();
    _say("Pelbo updated", "Pelbo PC is now version " + v + ".");
  } else {
    std::string message = trim(text(member(result, "message")));
    if (message.empty()) message = "The update didn't work, so the old version is back.";
    _say("Pelbo update failed", message);
  }
}

Json check_now(std::optional<bool> auto_apply) {
  Json result = pc_update_check(Json::object());
  if (member(result, "success") != true || member(result, "update_available") != true) return result;
  std::string latest = text(member(result, "latest"));
  std::string current = text(member(result, "current"));
  Registrations reg = registrations();
  bool automatic = auto_apply.value_or(auto_update_wanted());
  if (automatic && member(result, "can_install") != false && reg.apply) {
    _say("Updating Pelbo", "Installing Pelbo PC " + latest + " now. It will restart by itself.");
    result["auto_apply"] = reg.apply(Json::object());
    return result;
  }
  Json state = _read_json(STATE_FILE(), Json::object());
  if (!state.is_object()) state = Json::object();
  if (text(member(state, "notified_version")) != latest) {
    _say("Pelbo update available",
         "Pelbo PC " + latest + " is ready (this PC has " + current + "). Ask Pelbo to update the PC app to install it.");
    const Clock& clock = reg.clock ? *reg.clock : system_clock();
    state["notified_version"] = latest;
    state["notified_at"] = static_cast<long long>(clock.wall());
    _write_json(STATE_FILE(), state);
  }
  return result;
}

bool start_background_checks(NotifyFn notify, HubFn get_hub, RunningFn is_running, LogFn log, const WatcherTiming& timing) {
  if (!background_checks_enabled()) return false;
  {
    std::lock_guard lock(g_mutex);
    g_reg.notify = std::move(notify);
    g_reg.log = std::move(log);
    g_reg.is_running = std::move(is_running);
    g_reg.clock = timing.clock;
  }
  if (get_hub) set_hub_source(std::move(get_hub));
  std::lock_guard lock(g_watcher_mutex);
  if (g_alive) return true;
  g_alive = true;
  try {
    spawn_thread("pelbo-update-check", [timing] { watch(timing); }).detach();
  } catch (...) {
    g_alive = false;
    throw;
  }
  return true;
}

bool watcher_alive() { return g_alive; }

}  // namespace pelbo::updater_skill
