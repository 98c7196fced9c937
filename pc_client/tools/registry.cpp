#include "tools/registry.h"

#include <initializer_list>

#include <unicode/uchar.h>

#include "base/numfmt.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tools/app_launcher.h"
#include "tools/audio_tools.h"
#include "tools/power_tools.h"
#include "tools/process_tools.h"
#include "tools/screen_capture.h"
#include "tools/system_tools.h"
#include "tools/window_tools.h"

namespace pelbo::tools {

namespace {

bool contains_any(const std::string& text, std::initializer_list<const char*> phrases) {
  for (const char* p : phrases)
    if (text.find(p) != std::string::npos) return true;
  return false;
}

// A lock phrase counts only where "un" does not stand right before it, so
// "unlock screen" never locks.
bool lock_phrase(const std::string& text) {
  if (text == "lock") return true;
  for (const char* p : {"lock pc", "lock computer", "lock screen", "lock workstation", "lock windows"}) {
    for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1))
      if (at < 2 || text.compare(at - 2, 2, "un") != 0) return true;
  }
  return false;
}

// The tool's own failure sentence, for a result whose success is false.
std::string failure_sentence(const Json& result, const std::string& tool) {
  for (const char* key : {"error", "message", "reply"}) {
    const Json& v = member(result, key);
    if (v.is_string() && !trim(v.get<std::string>()).empty()) return v.get<std::string>();
  }
  return "The " + tool + " tool didn't manage it.";
}

Json answer(const std::string& tool, const Json& result, const std::string& reply) {
  // A tool that failed is reported as failed, in its own words.
  if (!succeeded(result)) return Json{{"success", false}, {"reply", failure_sentence(result, tool)}, {"tool", tool}, {"result", result}};
  return Json{{"success", true}, {"reply", reply}, {"tool", tool}, {"result", result}};
}

// The app named after a verb, or none when the rule does not apply.
std::optional<std::string> app_after(const Regex& re, const std::string& text, std::initializer_list<const char*> skip) {
  auto m = re.search(text);
  if (!m) return std::nullopt;
  std::string app = trim(m->str(1));
  for (const char* s : skip)
    if (app == s) return std::nullopt;
  return app;
}

// The value of decimal digits of any script (ASCII, Arabic-Indic, full-width
// and the others a Unicode \d matches); none for anything else.
std::optional<int> digits_value(const std::string& digits) {
  std::optional<int> value;
  for (char32_t cp : utf8::decode(digits)) {
    int d = u_charDigitValue(static_cast<UChar32>(cp));
    if (d < 0 || d > 9) return std::nullopt;
    value = value.value_or(0) * 10 + d;
  }
  return value;
}

}  // namespace

DispatchTools system_dispatch_tools() {
  DispatchTools t;
  t.lock_workstation = [] { return lock_workstation(); };
  t.sleep_system = [] { return sleep_system(); };
  t.cancel_shutdown = [] { return cancel_shutdown(); };
  t.restart_system = [](int delay) { return restart_system(delay); };
  t.shutdown_system = [](int delay) { return shutdown_system(delay); };
  t.volume_control = [](const std::string& action, std::optional<double> level) { return pelbo::volume_control(action, level); };
  t.launch_app = [](const std::string& app) { return launch_windows_app(app); };
  t.close_app = [](const std::string& app) { return close_app(app); };
  t.minimize_all = [] { return minimize_all_windows(); };
  t.minimize_window = [] { return minimize_current_window(); };
  t.maximize_window = [] { return maximize_current_window(); };
  t.close_window = [] { return close_current_window(); };
  t.take_screenshot = [] { return take_screenshot(); };
  t.get_system_status = [] { return get_system_status(); };
  return t;
}

Json dispatch_pc_command(const std::string& query) { return dispatch_pc_command(query, system_dispatch_tools()); }

Json dispatch_pc_command(const std::string& query, const DispatchTools& tools, const Clock& clock) {
  const double started = clock.monotonic();
  const std::string text = to_lower_ascii(trim(query));

  if (lock_phrase(text)) return answer("lock_workstation", tools.lock_workstation(), "Workstation locked.");
  if (contains_any(text, {"sleep pc", "sleep computer", "go to sleep", "put pc to sleep"}))
    return answer("sleep_system", tools.sleep_system(), "Putting computer to sleep.");
  if (contains_any(text, {"cancel shutdown", "abort shutdown"}))
    return answer("cancel_shutdown", tools.cancel_shutdown(), "Scheduled shutdown cancelled.");
  if (contains_any(text, {"restart pc", "restart computer", "reboot pc"}))
    return answer("restart_system", tools.restart_system(30), "Computer will restart in 30 seconds.");
  if (contains_any(text, {"shutdown pc", "shut down pc", "turn off pc", "shutdown computer"}))
    return answer("shutdown_system", tools.shutdown_system(30), "Computer will shut down in 30 seconds.");
  if (contains_any(text, {"unmute"}))
    return answer("volume_control", tools.volume_control("unmute", std::nullopt), "System sound unmuted.");
  if (text == "mute" || contains_any(text, {"mute volume", "mute audio", "mute sound", "mute pc"}))
    return answer("volume_control", tools.volume_control("mute", std::nullopt), "System volume muted.");
  static const Regex level_re(R"(volume\s*(?:to|at)?\s*(\d{1,3}))");
  auto m = level_re.search(text);
  if (std::optional<int> level = m ? digits_value(m->str(1)) : std::nullopt) {
    return answer("volume_control", tools.volume_control("set", *level), "Volume set to " + std::to_string(*level) + "%.");
  }
  if (contains_any(text, {"volume up", "increase volume"}))
    return answer("volume_control", tools.volume_control("up", std::nullopt), "Volume increased.");
  if (contains_any(text, {"volume down", "decrease volume"}))
    return answer("volume_control", tools.volume_control("down", std::nullopt), "Volume decreased.");

  static const Regex open_re(R"((?:open|launch|start)\s+([a-zA-Z0-9_\-\.\s]+))");
  if (auto app = app_after(open_re, text, {"the", "my", "a", "this", "window", "terminal"})) {
    Json result = tools.launch_app(*app);
    const Json& msg = member(result, "message");
    std::string reply = msg.is_string() && !msg.get<std::string>().empty() ? msg.get<std::string>() : "Opening " + *app + ".";
    bool ok = member(result, "success").is_boolean() && member(result, "success").get<bool>();
    if (!ok) reply = failure_sentence(result, "launch_app");
    return Json{{"success", ok}, {"reply", reply}, {"tool", "launch_app"}, {"result", result}};
  }
  static const Regex close_re(R"((?:close|kill|quit|exit)\s+([a-zA-Z0-9_\-\.\s]+))");
  if (auto app = app_after(close_re, text, {"window", "this", "the"})) {
    Json result = tools.close_app(*app);
    bool ok = member(result, "success").is_boolean() && member(result, "success").get<bool>();
    std::string reply = ok ? "Closed " + *app + "." : failure_sentence(result, "close_app");
    return Json{{"success", ok}, {"reply", reply}, {"tool", "close_app"}, {"result", result}};
  }

  if (contains_any(text, {"minimize all", "show desktop"}))
    return answer("minimize_all", tools.minimize_all(), "Minimized all windows.");
  if (contains_any(text, {"minimize"})) return answer("minimize_window", tools.minimize_window(), "Minimized active window.");
  if (contains_any(text, {"maximize"})) return answer("maximize_window", tools.maximize_window(), "Maximized active window.");
  if (contains_any(text, {"close window", "close this"}))
    return answer("close_window", tools.close_window(), "Closed active window.");
  if (contains_any(text, {"screenshot"})) {
    Json result = tools.take_screenshot();
    const Json& path = member(result, "file_path");
    if (succeeded(result) && !(path.is_string() && !path.get<std::string>().empty()))
      return Json{{"success", false}, {"reply", "The screenshot wasn't saved to a file."}, {"tool", "take_screenshot"},
                  {"result", result}};
    return answer("take_screenshot", result, "Screenshot saved to " + pelbo::text(path) + ".");
  }
  if (contains_any(text, {"battery", "power status"})) {
    Json result = tools.get_system_status();
    const Json& battery = member(member(result, "status"), "battery");
    if (succeeded(result) && !battery.is_object())
      return Json{{"success", true}, {"reply", "This PC has no battery, so it runs on mains power."}, {"tool", "get_system_status"},
                  {"result", result}};
    const Json& pct = member(battery, "percent");
    std::string percent = pct.is_number() ? shortest_float_text(pct.get<double>()) : "unknown";
    if (pct.is_number_integer()) percent = std::to_string(pct.get<long long>());
    bool plugged = member(battery, "power_plugged").is_boolean() && member(battery, "power_plugged").get<bool>();
    return answer("get_system_status", result,
                  "Battery is at " + percent + "% (" + (plugged ? "plugged in" : "on battery") + ").");
  }
  return Json{{"success", true},
              {"reply", "Executed command on PC: '" + query + "'."},
              {"tool", "pc_dispatcher"},
              {"duration_sec", round_half_even(clock.monotonic() - started, 3)}};
}

}  // namespace pelbo::tools
