#include "app_window/pages/tools_model.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app_window/toolkit.h"
#include "base/clock.h"
#include "base/numfmt.h"
#include "base/text.h"

namespace pelbo {
namespace {

constexpr const char* NONE = "—";

// A value of the static specs as shown: texts as they are, numbers as the specs carry
// them; empty when it is missing, false or empty.
std::string value_text(const Json& specs, const char* key) {
  const Json& v = member(specs, key);
  if (v.is_null() || (v.is_boolean() && !v.get<bool>())) return {};
  return trim(text(v));
}

std::string whole_text(double n) { return fixed(n, 0); }

std::string os_line(const Json& specs) {
  std::vector<std::string> parts;
  if (std::string os = value_text(specs, "os"); !os.empty()) parts.push_back(os);
  const std::string version = value_text(specs, "os_version");
  if (!version.empty()) {
    const std::vector<std::string> pieces = split(version, '.');
    const std::string build = pieces.empty() ? std::string() : trim(pieces.back());
    if (!build.empty()) parts.push_back("build " + build);
  }
  if (std::string machine = value_text(specs, "machine"); !machine.empty()) parts.push_back(machine);
  return join(parts, " · ");
}

std::string gpu_line(const Json& specs, bool full_read) {
  const Json& gpu = member(specs, "gpu");
  std::vector<std::string> names;
  if (gpu.is_array()) {
    for (const Json& name : gpu)
      if (std::string t = trim(text(name)); !t.empty()) names.push_back(t);
  } else if (std::string t = value_text(specs, "gpu"); !t.empty()) {
    names.push_back(t);
  }
  if (!names.empty()) return join(names, "\n");
  return specs.is_object() && !specs.empty() && !full_read ? "Detecting…" : NONE;
}

std::string display_line(const Json& specs) {
  const std::optional<double> n = num(member(specs, "monitors"));
  if (!n) return {};
  std::string line = whole_text(*n) + " monitor" + (*n == 1 ? "" : "s");
  if (std::string res = value_text(specs, "primary_resolution"); !res.empty()) line += " · " + res + " primary";
  return line;
}

std::string boot_line(const Json& specs) {
  const Json& v = member(specs, "boot_time");
  const std::optional<double> t = v.is_number() ? num(v) : std::nullopt;
  if (!t || *t == 0) return {};
  const std::optional<std::tm> tm = local_time(static_cast<std::time_t>(*t));
  if (!tm) return {};
  char out[64];
  const std::size_t n = std::strftime(out, sizeof out, "%a %d %b, %H:%M", &*tm);
  return std::string(out, n);
}

}  // namespace

const std::vector<ToolTile>& TOOL_TILES() {
  static const std::vector<ToolTile> tiles = {
      {"Admin PowerShell", "Run as administrator", "shell", PURPLE, "tool_admin_powershell"},
      {"Task Manager", "Apps and performance", "pulse", CYAN, "tool_task_manager"},
      {"Flush DNS", "Clear the DNS cache", "globe", SKY, "tool_flush_dns"},
      {"System32 Explorer", "Open the System32 folder", "folder", AMBER, "tool_system32"},
      {"Screenshot", "Save a screen capture", "camera", GREEN, "tool_screenshot"},
      {"Lock PC", "Lock this workstation", "lock", RED, "tool_lock"},
      {"Mute / Unmute", "Toggle system audio", "mute", SOFT_PURPLE, "tool_toggle_mute"},
      {"Battery & Specs", "Quick system summary", "info", CYAN, "tool_specs_summary"},
  };
  return tiles;
}

const std::vector<SpecField>& SPEC_FIELDS() {
  static const std::vector<SpecField> fields = {
      {"device", "Device"},  {"user", "User"},      {"os", "Windows"},       {"cpu", "Processor"},
      {"cores", "Cores"},    {"ram", "Memory"},     {"gpu", "Graphics"},     {"display", "Displays"},
      {"battery", "Battery"}, {"boot", "Booted"},   {"id", "Device ID"},     {"hub", "Hub"},
  };
  return fields;
}

std::vector<std::pair<std::string, std::string>> spec_values(const Json& specs, const EngineIdentity& engine,
                                                             bool full_read) {
  const bool empty = !specs.is_object() || specs.empty();
  std::string device = engine.device_name;
  const std::string host = value_text(specs, "hostname");
  if (!host.empty() && host != device) device += " (" + host + ")";
  std::string cores;
  if (std::string threads = value_text(specs, "cpu_threads"); !threads.empty()) {
    std::string count = value_text(specs, "cpu_cores");
    cores = (count.empty() ? "?" : count) + " cores · " + threads + " threads";
  }
  std::string ram = value_text(specs, "ram_total_gb");
  if (!ram.empty()) ram += " GB";
  std::string battery;
  if (!empty) battery = member(specs, "has_battery") == Json(true) ? "Yes — laptop" : "No — desktop power";

  std::vector<std::pair<std::string, std::string>> out = {
      {"device", trim(device)},
      {"user", value_text(specs, "user")},
      {"os", os_line(specs)},
      {"cpu", value_text(specs, "cpu_model")},
      {"cores", cores},
      {"ram", ram},
      {"gpu", gpu_line(specs, full_read)},
      {"display", display_line(specs)},
      {"battery", battery},
      {"boot", boot_line(specs)},
      {"id", engine.device_id},
      {"hub", ellipsize(engine.hub, 48)},
  };
  for (auto& [key, value] : out)
    if (value.empty()) value = NONE;
  return out;
}

int tile_columns(double width) {
  if (width >= 900) return 4;
  if (width >= 660) return 3;
  return 2;
}

int value_wrap(double width) { return static_cast<int>(std::floor(std::max(140.0, (width - 24 - 32) / 2 - 84 - 30))); }

int tile_sub_wrap(double width, int columns) {
  return std::max(100, static_cast<int>(std::floor((width - 24) / std::max(1, columns) - 104)));
}

ToolsLayout::Step ToolsLayout::step(int pixels, double scale) {
  Step out;
  const double width = pixels / std::max(scale, 0.5);
  if (width < 100) return out;
  const int wrap = value_wrap(width);
  if (wrap != wrap_) {
    wrap_ = wrap;
    out.value_wrap = wrap;
  }
  const int columns = tile_columns(width);
  if (columns == columns_) return out;
  columns_ = columns;
  out.columns = columns;
  out.sub_wrap = tile_sub_wrap(width, columns);
  return out;
}

}  // namespace pelbo
