// The Linux icon font: Material Icons. The same glyph names as the Windows
// table, mapped to the nearest Material symbol; names that share a code point
// there share one here too. Window shapes through the X Shape extension.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <array>
#include <utility>

#include "platform/linux/x11_display.h"
#include "platform/window_style.h"

namespace pelbo::platform {
namespace {

constexpr std::array<std::pair<std::string_view, char32_t>, 71> MATERIAL = {{
    {"overview", 0xE9E4},    {"assistant", 0xE0B7},  {"processes", 0xE922},  {"devices", 0xE1B1},
    {"activity", 0xE8B5},    {"tools", 0xE869},      {"log", 0xE86F},        {"dashboard", 0xE871},
    {"call", 0xE0B0},        {"lock", 0xE897},       {"camera", 0xE412},     {"desktop", 0xE30C},
    {"prev", 0xE045},        {"play", 0xE037},       {"next", 0xE044},       {"download", 0xE2C4},
    {"volume", 0xE050},      {"mute", 0xE04F},       {"brightness", 0xE3AB}, {"refresh", 0xE5D5},
    {"send", 0xE163},        {"bell", 0xE7F4},       {"link", 0xE157},       {"close", 0xE5CD},
    {"search", 0xE8B6},      {"copy", 0xE14D},       {"delete", 0xE872},     {"shell", 0xE86F},
    {"pulse", 0xE922},       {"globe", 0xE894},      {"folder", 0xE2C7},     {"info", 0xE88E},
    {"chip", 0xE322},        {"memory", 0xE30D},     {"disk", 0xE1DB},       {"battery", 0xE1A4},
    {"wifi", 0xE63E},        {"clock", 0xE192},      {"window", 0xE069},     {"moon", 0xE3A8},
    {"bolt", 0xEA0B},        {"speed", 0xE9E4},      {"phone", 0xE32C},      {"laptop", 0xE31E},
    {"check", 0xE5CA},       {"error", 0xE000},      {"running", 0xE425},    {"chevron_down", 0xE5CF},
    {"chevron_up", 0xE5CE},  {"calendar", 0xE935},   {"mail", 0xE158},       {"chat", 0xE0CA},
    {"updown", 0xE8D5},      {"user", 0xE7FD},       {"power", 0xE8AC},      {"tasks", 0xE877},
    {"gear", 0xE8B8},        {"flashlight", 0xE3E6}, {"vibrate", 0xE62D},    {"navigate", 0xE55D},
    {"music", 0xE405},       {"paste", 0xE14F},      {"apps", 0xE5C3},       {"stop", 0xE047},
    {"cellular", 0xE1B8},    {"ethernet", 0xE8BE},   {"timer", 0xE425},      {"message", 0xE0B7},
    {"server", 0xE875},      {"health", 0xE87D},     {"integrations", 0xE157},
}};

}  // namespace

std::vector<std::string> icon_font_files() {
  return {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"};
}

std::vector<std::string> icon_font_families() { return {"Material Icons"}; }

std::optional<char32_t> icon_font_remap(std::string_view name) {
  for (const auto& [n, cp] : MATERIAL)
    if (n == name) return cp;
  return std::nullopt;
}

void paint_title_bar(unsigned long long, const TitleBarColors&) {}

bool no_activate(unsigned long long) { return false; }

bool shape_window(unsigned long long frame_id, const std::vector<Rect>& rects) {
  x11::Session x;
  if (!x.display || frame_id == 0) return false;
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(x.display, &event_base, &error_base)) return false;
  std::vector<XRectangle> bands;
  for (const Rect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    bands.push_back({static_cast<short>(r.left), static_cast<short>(r.top), static_cast<unsigned short>(r.width),
                     static_cast<unsigned short>(r.height)});
  }
  x11::ErrorTrap trap(x.display);
  XShapeCombineRectangles(x.display, static_cast<Window>(frame_id), ShapeBounding, 0, 0, bands.data(),
                          static_cast<int>(bands.size()), ShapeSet, Unsorted);
  return !trap.failed();
}

bool set_app_id(const std::string&) { return false; }

std::optional<double> primary_monitor_dpi() { return std::nullopt; }

bool paint_pending() { return false; }

void set_dwm_attribute_setter(DwmAttributeSetter) {}

}  // namespace pelbo::platform
