#include "skills/system_controls.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/code_page.h"
#include "platform/platform.h"
#include "skills/system_controls_run.h"
#include "skills/ui_safety.h"
#include "tools/powershell.h"

namespace pelbo::system_controls {

const std::vector<std::string> PRINT_EXTENSIONS = {".pdf", ".txt", ".docx", ".jpg", ".jpeg", ".png"};

const std::vector<std::string> PRIVATE_DIRS = {".ssh",    ".aws",   ".azure", ".gnupg", ".kube",
                                               ".docker", ".config", ".claude", ".gemini", ".codex",
                                               ".npm",    ".cache", "appdata"};

const std::vector<DisplayMode> DISPLAY_MODES = {
    {"internal", "/internal", "Using the PC screen only."},
    {"clone", "/clone", "Showing the same picture on both screens (duplicate)."},
    {"extend", "/extend", "Extending the desktop across both screens."},
    {"external", "/external", "Using the second screen only."},
};

namespace {

constexpr double RADIO_TIMEOUT = 25;
constexpr double PRINT_TIMEOUT = 20;
constexpr double DISPLAY_SWITCH_TIMEOUT = 10;
constexpr double DISPLAY_SETTLE_SEC = 2.5;
constexpr size_t MAX_ERROR_CHARS = 300;

// A short name for why a program could not be started.
std::string start_failure_kind(const std::string& error) {
  if (error.find("wasn't found") != std::string::npos) return "program not found";
  if (to_lower_ascii(error).find("denied") != std::string::npos) return "access denied";
  return "start failure";
}

bool is_clixml(std::string_view line) { return line.starts_with("#< CLIXML") || line.starts_with("<Objs"); }

detail::ToolOutput finish(const ProcessResult& r, bool oem) {
  if (r.timed_out) throw SkillError("Windows took too long to answer.");
  if (!r.started) throw SkillError("I couldn't start a Windows tool (" + start_failure_kind(r.error) + ").");
  auto decode = [oem](const std::string& bytes) { return oem ? platform::decode_oem(bytes) : utf8::sanitize(bytes); };
  return {r.exit_code, decode(r.out), decode(r.err)};
}

Json screen_rows(const std::vector<Screen>& screens) {
  Json rows = Json::array();
  for (const Screen& s : screens) rows.push_back({{"primary", s.primary}, {"width", s.width}, {"height", s.height}});
  return rows;
}

Json printer_rows(const std::vector<Printer>& printers, size_t n) {
  Json rows = Json::array();
  for (size_t i = 0; i < printers.size() && i < n; ++i) {
    const Printer& p = printers[i];
    rows.push_back({{"name", p.name}, {"default", p.is_default}, {"status", p.status}, {"driver", p.driver}});
  }
  return rows;
}

Json or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// ---- Shared steps -----------------------------------------------------------------

namespace detail {

ToolOutput run_tool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    double timeout_sec, bool oem) {
  ProcessOptions options;
  options.argv = argv;
  options.env = env;
  options.timeout_sec = timeout_sec;
  options.no_window = true;
  return finish(process_runner().run(options), oem);
}

std::string first_line(std::string_view text) {
  for (const std::string& raw : split(text, '\n')) {
    std::string line = trim(raw);
    if (!line.empty() && !is_clixml(line)) return cut(line, MAX_ERROR_CHARS);
  }
  return {};
}

std::string run_script(const std::string& script, const std::map<std::string, std::string>& env, double timeout_sec) {
  ToolOutput r = finish(
      tools::run_powershell({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass"}, script, env, timeout_sec),
      false);
  if (r.exit_code != 0) {
    std::string line = first_line(r.err);
    if (line.empty()) line = first_line(r.out);
    throw SkillError(line.empty() ? "Windows reported a problem." : line);
  }
  return trim(r.out);
}

Json run_json_script(const std::string& script, const std::map<std::string, std::string>& env, double timeout_sec) {
  auto parsed = parse_json(run_script(script, env, timeout_sec));
  if (!parsed) throw SkillError("Windows gave an answer I couldn't read.");
  return *parsed;
}

Json as_list(const Json& value) {
  if (value.is_array()) return value;
  if (value.is_null()) return Json::array();
  return Json::array({value});
}

std::vector<std::string> texts(const Json& value) {
  std::vector<std::string> out;
  for (const Json& item : as_list(value)) {
    std::string t = text(item);
    if (!trim(t).empty()) out.push_back(std::move(t));
  }
  return out;
}

bool given(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

std::string wanted_text(const Json& payload, const char* first, const char* second) {
  std::string wanted = ui_safety::strip(text(member(payload, first)));
  if (wanted.empty()) wanted = ui_safety::strip(text(member(payload, second)));
  return wanted;
}

std::string cut(std::string_view text, size_t n) { return utf8::substr(text, 0, n); }

bool unsafe_name(std::string_view name) {
  for (char32_t c : utf8::decode(name)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'"') return true;
  }
  return false;
}

std::string lower(std::string_view text) { return ui_safety::lower(text); }

std::string listing(const std::vector<std::string>& items, size_t n, std::string_view none) {
  if (items.empty()) return std::string(none);
  std::vector<std::string> first(items.begin(), items.begin() + std::min(n, items.size()));
  return join(first, ", ");
}

std::string action_of(const Json& payload, const std::vector<std::string>& allowed, std::string_view label) {
  std::string action = replace_all(lower(ui_safety::strip(text(member(payload, "action")))), "-", "_");
  if (action.empty()) return allowed.front();
  if (std::find(allowed.begin(), allowed.end(), action) != allowed.end()) return action;
  throw SkillError("I don't know the " + std::string(label) + " action '" + cut(action, 30) + "'. Use " +
                   join(allowed, ", ") + ".");
}

Json answer(const Host& host, const std::function<Json()>& body) {
  if (!host.windows) return {{"success", false}, {"error", "This only works on a Windows PC."}};
  try {
    return body();
  } catch (const SkillError& e) {
    return {{"success", false}, {"error", e.what()}};
  }
}

Json ok(std::string message, Json keys) {
  Json result = {{"success", true}, {"message", std::move(message)}};
  for (auto& [key, value] : keys.items()) result[key] = value;
  return result;
}

Sleeper& sleeper_of(const Host& host) { return host.sleeper ? *host.sleeper : real_sleeper(); }

}  // namespace detail

using namespace detail;

// ---- Radios ------------------------------------------------------------------------

RadioReading read_radios(const std::string& kind, const std::string& set_to) {
  if ((kind != "WiFi" && kind != "Bluetooth") || (!set_to.empty() && set_to != "On" && set_to != "Off"))
    throw SkillError("That isn't a radio I can control.");
  Json j = run_json_script(RADIO_SCRIPT, {{"PELBO_RADIO_KIND", kind}, {"PELBO_RADIO_STATE", set_to}}, RADIO_TIMEOUT);
  RadioReading reading;
  reading.access = trim(text(member(j, "access")));
  reading.changed = texts(member(j, "changed"));
  for (const Json& row : as_list(member(j, "radios"))) {
    std::string row_kind = trim(text(member(row, "kind")));
    if (!iequals_ascii(row_kind, kind)) continue;
    Radio radio{trim(text(member(row, "name"))), trim(text(member(row, "state")))};
    if (radio.name.empty()) radio.name = row_kind;
    if (radio.state.empty()) radio.state = "Unknown";
    reading.radios.push_back(std::move(radio));
  }
  return reading;
}

std::string radio_summary(const RadioReading& reading) {
  auto any = [&](std::string_view state) {
    return std::any_of(reading.radios.begin(), reading.radios.end(),
                       [&](const Radio& r) { return iequals_ascii(r.state, state); });
  };
  if (any("On")) return "on";
  if (any("Off")) return "off";
  return "unknown";
}

void switch_radios(const std::string& kind, const std::string& label, bool on) {
  const std::string word = on ? "on" : "off";
  RadioReading reading = read_radios(kind, on ? "On" : "Off");
  if (reading.radios.empty()) throw SkillError("This PC has no " + label + " adapter that Windows lets apps switch.");
  if (!reading.access.empty() && reading.access != "Allowed") {
    if (reading.access == "DeniedByUser")
      throw SkillError("Windows blocked Pelbo from changing " + label +
                       ". Allow it under Settings > Privacy & security > Radios.");
    throw SkillError("Windows didn't let Pelbo change " + label + " (" + reading.access + ").");
  }
  std::string summary = radio_summary(reading);
  if (summary == word) return;
  for (const std::string& status : reading.changed) {
    if (status != "Allowed")
      throw SkillError("Windows refused to turn " + label + " " + word + " (" + status +
                       "). A hardware switch or airplane mode may be on.");
  }
  throw SkillError("I asked Windows to turn " + label + " " + word + ", but it still shows as " + summary + ".");
}

// ---- Screens -------------------------------------------------------------------------

DisplayReading read_displays() {
  Json j = run_json_script(DISPLAY_SCRIPT);
  DisplayReading reading;
  for (const Json& row : as_list(member(j, "screens"))) {
    if (!row.is_object()) continue;
    auto pixels = [&](const char* key) { return static_cast<long long>(num(member(row, key)).value_or(0)); };
    reading.screens.push_back({given(member(row, "primary")), pixels("width"), pixels("height")});
  }
  std::stable_partition(reading.screens.begin(), reading.screens.end(), [](const Screen& s) { return s.primary; });
  reading.adapters = texts(member(j, "adapters"));
  return reading;
}

std::string describe_screens(const std::vector<Screen>& screens) {
  if (screens.empty()) return "Windows reports no screens.";
  std::vector<std::string> parts;
  for (const Screen& s : screens) {
    std::string part = std::to_string(s.width) + "x" + std::to_string(s.height);
    if (s.primary && screens.size() > 1) part += " (main)";
    parts.push_back(std::move(part));
  }
  return std::to_string(screens.size()) + " screen" + (screens.size() > 1 ? "s" : "") + " in use: " +
         join(parts, ", ") + ".";
}

// ---- Printers ------------------------------------------------------------------------

std::vector<Printer> read_printers() {
  Json j = run_json_script(PRINTERS_SCRIPT);
  std::vector<Printer> printers;
  for (const Json& row : as_list(member(j, "printers"))) {
    Printer p{text(member(row, "name")), member(row, "default") == true, text(member(row, "status")),
              text(member(row, "driver"))};
    if (!trim(p.name).empty()) printers.push_back(std::move(p));
  }
  return printers;
}

std::optional<std::string> match_name(std::string_view wanted, const std::vector<std::string>& known,
                                      std::string_view what) {
  std::string w = ui_safety::strip(wanted);
  if (w.empty()) return std::nullopt;
  if (std::find(known.begin(), known.end(), w) != known.end()) return w;
  std::string folded = lower(w);
  std::vector<std::string> matches;
  for (const std::string& name : known) {
    if (lower(name) == folded) matches.push_back(name);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1)
    throw SkillError("More than one " + std::string(what) + " matches '" + cut(w, 60) + "' (" + listing(matches, 5) +
                     "). Tell me which one, spelled exactly.");
  return std::nullopt;
}

// ---- Handlers ---------------------------------------------------------------------------

Host system_host() { return Host{std::string_view(platform::backend_name()) == "windows", nullptr}; }

Json bluetooth_control(const Json& payload, const Host& host) {
  return answer(host, [&] {
    std::string action = action_of(payload, {"status", "on", "off"}, "Bluetooth");
    if (action != "status") {
      switch_radios("Bluetooth", "Bluetooth", action == "on");
      return ok("Bluetooth is " + action + ".", {{"radio", action}});
    }
    RadioReading reading = read_radios("Bluetooth");
    if (reading.radios.empty())
      return ok("This PC has no Bluetooth adapter that Windows lets apps switch.", {{"available", false}});
    std::string summary = radio_summary(reading);
    std::vector<std::string> adapters, devices;
    try {
      Json found = run_json_script(BLUETOOTH_SCRIPT);
      adapters = texts(member(found, "adapters"));
      devices = texts(member(found, "devices"));
    } catch (const SkillError&) {
      // Without the device list the radio's state is still worth telling.
    }
    if (devices.size() > MAX_LIST) devices.resize(MAX_LIST);
    std::string message = "Bluetooth is " + summary + ".";
    if (summary == "on" && !devices.empty()) message += " Paired devices: " + listing(devices, 10) + ".";
    return ok(message, {{"available", true}, {"radio", summary}, {"adapters", adapters}, {"paired_devices", devices}});
  });
}

Json display_control(const Json& payload, const Host& host) {
  return answer(host, [&] {
    std::vector<std::string> actions = {"status"};
    for (const DisplayMode& m : DISPLAY_MODES) actions.push_back(m.action);
    std::string action = action_of(payload, actions, "screen");
    if (action == "status") {
      DisplayReading reading = read_displays();
      return ok(describe_screens(reading.screens),
                {{"screens", screen_rows(reading.screens)}, {"adapters", reading.adapters}});
    }
    const DisplayMode& mode =
        *std::find_if(DISPLAY_MODES.begin(), DISPLAY_MODES.end(), [&](const DisplayMode& m) { return m.action == action; });
    std::filesystem::path program = tools::system32_folder() / "DisplaySwitch.exe";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec))
      throw SkillError("This version of Windows has no screen-mode switch (DisplaySwitch.exe).");
    ToolOutput r = run_tool({path_utf8(program), mode.flag}, {}, DISPLAY_SWITCH_TIMEOUT);
    if (r.exit_code != 0) {
      std::string line = first_line(r.err);
      throw SkillError(line.empty() ? "Windows couldn't change the screen mode." : line);
    }
    sleeper_of(host).sleep_for(DISPLAY_SETTLE_SEC);
    try {
      DisplayReading reading = read_displays();
      return ok(mode.sentence + " " + describe_screens(reading.screens),
                {{"mode", action}, {"screens", screen_rows(reading.screens)}});
    } catch (const SkillError&) {
      return ok(mode.sentence, {{"mode", action}, {"screens", Json::array()}});
    }
  });
}

Json printer_control(const Json& payload, const Host& host) {
  return answer(host, [&] {
    std::string action = action_of(payload, {"list", "print_file", "set_default"}, "printer");
    std::string path;
    if (action == "print_file") path = check_print_path(wanted_text(payload, "path", "file"));

    std::vector<Printer> printers = read_printers();
    std::vector<std::string> names;
    std::optional<std::string> default_name;
    for (const Printer& p : printers) {
      names.push_back(p.name);
      if (p.is_default && !default_name) default_name = p.name;
    }

    if (action == "list") {
      if (printers.empty())
        return ok("No printers are installed on this PC.", {{"printers", Json::array()}, {"default", nullptr}});
      std::vector<std::string> shown(names.begin(), names.begin() + std::min(MAX_LIST, names.size()));
      return ok("Printers: " + join(shown, ", ") + ". Default: " + default_name.value_or("none") + ".",
                {{"printers", printer_rows(printers, MAX_LIST)}, {"default", or_null(default_name)}});
    }

    std::optional<std::string> chosen;
    std::string wanted = wanted_text(payload, "printer", "name");
    if (!wanted.empty()) {
      chosen = match_name(wanted, names, "printer");
      if (!chosen)
        throw SkillError("This PC has no printer called '" + cut(wanted, 60) + "'. Printers: " + listing(names, 10) +
                         ".");
      if (unsafe_name(*chosen)) throw SkillError("I can't safely use a printer with that name from here.");
    }

    if (action == "set_default") {
      if (!chosen) throw SkillError("Which printer should be the default?");
      run_script(SET_DEFAULT_SCRIPT, {{"PELBO_PRINTER", *chosen}});
      return ok(*chosen + " is now the default printer. (If Windows manages your default printer itself, it may switch back.)",
                {{"default", *chosen}});
    }

    if (printers.empty()) throw SkillError("No printers are installed on this PC.");
    run_script(PRINT_SCRIPT, {{"PELBO_PATH", path}, {"PELBO_PRINTER", chosen.value_or("")}}, PRINT_TIMEOUT);
    std::string file = path_utf8(utf8_path(path).filename());
    std::optional<std::string> target = chosen ? chosen : default_name;
    return ok("Sent " + file + " to " + target.value_or("the default printer") +
                  ". If nothing comes out, check the printer's queue; some programs open a print window first.",
              {{"file", file}, {"printer", or_null(target)}});
  });
}

skills::SkillTable SKILLS() {
  return {
      {"wifi_control", [](const Json& payload) { return wifi_control(payload); }},
      {"bluetooth_control", [](const Json& payload) { return bluetooth_control(payload); }},
      {"display_control", [](const Json& payload) { return display_control(payload); }},
      {"printer_control", [](const Json& payload) { return printer_control(payload); }},
  };
}

}  // namespace pelbo::system_controls
