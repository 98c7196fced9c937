#include "tools/power_tools.h"

#include <cmath>

#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "platform/power_actions.h"

namespace pelbo::tools {
namespace {

constexpr int VK_SPACE_KEY = 32;
constexpr int VK_ENTER_KEY = 13;
constexpr double SHUTDOWN_PROGRAM_TIMEOUT_SEC = 15;
constexpr double SLEEP_DELAY_SEC = 2.0;

Json power_result(const char* action, const std::string& message) {
  return Json{{"success", true}, {"action", action}, {"message", message}};
}

Json power_failure(const char* action, const std::string& error) {
  return Json{{"success", false}, {"action", action}, {"error", error}};
}

// A whole, non-negative number of seconds from a number or a text of digits.
std::optional<long long> whole_seconds(const Json& value) {
  if (value.is_number_integer()) {
    long long n = value.get<long long>();
    if (n >= 0) return n;
  } else if (value.is_number_float()) {
    double d = value.get<double>();
    if (d >= 0 && d == std::floor(d) && d < 1e12) return static_cast<long long>(d);
  } else if (value.is_string()) {
    std::string digits = value.get<std::string>();
    if (!digits.empty() && digits.size() <= 12 && digits.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoll(digits);
    }
  }
  return std::nullopt;
}

std::string failure_text(const ProcessResult& r) {
  if (!r.started) return r.error;
  if (r.timed_out) return "the shutdown program did not answer";
  std::string said = trim(utf8::sanitize(r.err.empty() ? r.out : r.err));
  return said.empty() ? "the shutdown program ended with code " + std::to_string(r.exit_code) : said;
}

ProcessResult run_shutdown_program(std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {"shutdown"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.timeout_sec = SHUTDOWN_PROGRAM_TIMEOUT_SEC;
  return process_runner().run(options);
}

Json schedule(const char* action, const char* flag, const char* comment, const Json& delay,
              const std::string& failure_prefix, const std::string& message_start, const std::string& message_end) {
  auto seconds = whole_seconds(delay);
  if (!seconds) {
    return power_failure(action, failure_prefix + "the delay '" + text(delay) + "' is not a whole number of seconds");
  }
  std::string why;
  if (!platform::power_actions().can_shut_down(why)) return power_failure(action, failure_prefix + why);
  ProcessResult r = run_shutdown_program({flag, "/t", std::to_string(*seconds), "/c", comment});
  if (!r.started || r.timed_out || r.exit_code != 0) return power_failure(action, failure_prefix + failure_text(r));
  Json result = power_result(action, message_start + std::to_string(*seconds) + message_end);
  result["delay_sec"] = *seconds;
  return result;
}

}  // namespace

Json lock_workstation() {
  std::string error;
  if (!platform::power_actions().lock(error)) return power_failure("lock", "Failed to lock workstation: " + error);
  return power_result("lock", "Workstation locked successfully.");
}

Json unlock_or_wake(const std::optional<std::string>& pin, Sleeper& sleeper, platform::InputDevice& input,
                    platform::ScreenSource& screen) {
  const std::string code = trim(pin.value_or(""));
  const char* action = code.empty() ? "wake" : "unlock";
  // Keys and a PIN go to whatever has the focus; in an open session (or one
  // whose state cannot be told) that is some app, so they are sent only
  // while the lock screen is up.
  const bool locked = platform::power_actions().session_locked().value_or(false);
  std::string error;
  auto done = [&](std::string failure) {
    error = std::move(failure);
    return error.empty();
  };
  auto key_tap = [&](int vk) {
    if (!done(input.key(vk, true))) return false;
    sleeper.sleep_for(0.05);
    return done(input.key(vk, false));
  };
  bool ok = [&] {
    std::optional<platform::Point> at = screen.cursor_pos();
    if (!at) return done("the pointer position cannot be read");
    if (!done(input.move_cursor(at->x + 2, at->y + 2))) return false;
    sleeper.sleep_for(0.05);
    if (!done(input.move_cursor(at->x, at->y))) return false;
    sleeper.sleep_for(0.15);
    if (!locked) return true;
    if (!key_tap(VK_SPACE_KEY)) return false;
    sleeper.sleep_for(0.2);
    if (!key_tap(VK_ENTER_KEY)) return false;
    sleeper.sleep_for(0.2);
    if (code.empty()) return true;
    sleeper.sleep_for(0.2);
    std::u32string chars = utf8::decode(code);
    for (size_t i = 0; i < chars.size(); ++i) {
      if (i > 0) sleeper.sleep_for(0.04);
      if (!done(input.unicode_char(utf8::to_utf16(utf8::encode(chars.substr(i, 1)))))) return false;
    }
    return key_tap(VK_ENTER_KEY);
  }();
  if (!ok) return power_failure(action, "Failed to wake/unlock: " + error);
  if (!locked) {
    return power_result("wake", code.empty() ? "Screen awakened; the session was not locked."
                                             : "Screen awakened; the session was not locked, so no PIN was typed.");
  }
  return code.empty() ? power_result("wake", "Screen awakened and lock screen dismissed.")
                      : power_result("unlock", "Woke screen and entered PIN.");
}

Json shutdown_system(const Json& delay_sec) {
  return schedule("shutdown", "/s", "Shutdown initiated by Pelbo", delay_sec, "Failed to initiate shutdown: ",
                  "Computer will shut down in ", " seconds. Say 'cancel shutdown' to abort.");
}

Json restart_system(const Json& delay_sec) {
  return schedule("restart", "/r", "Restart initiated by Pelbo", delay_sec, "Failed to initiate restart: ",
                  "Computer will restart in ", " seconds.");
}

Json cancel_shutdown() {
  std::string why;
  if (!platform::power_actions().can_shut_down(why)) {
    return power_failure("cancel_shutdown", "Failed to cancel shutdown: " + why);
  }
  ProcessResult r = run_shutdown_program({"/a"});
  if (!r.started || r.timed_out) return power_failure("cancel_shutdown", "Failed to cancel shutdown: " + failure_text(r));
  if (r.exit_code != 0) {
    return Json{{"success", false}, {"action", "cancel_shutdown"},
                {"message", "No pending shutdown was scheduled to cancel."}};
  }
  return power_result("cancel_shutdown", "Scheduled shutdown or restart has been cancelled.");
}

Json sleep_system(Sleeper& sleeper) {
  auto& power = platform::power_actions();
  if (!power.can_suspend()) return power_failure("sleep", "Sleep is only supported on Windows.");
  // Answer first: the reply must reach the hub before the connection sleeps.
  spawn_thread("pelbo-sleep", [&power, &sleeper] {
    sleeper.sleep_for(SLEEP_DELAY_SEC);
    if (!power.suspend()) {
      log_line("[Power] Windows refused the sleep request (is sleep disabled by policy or hibernation-only?).");
    }
  }).detach();
  return power_result("sleep", "Putting computer to sleep.");
}

}  // namespace pelbo::tools
