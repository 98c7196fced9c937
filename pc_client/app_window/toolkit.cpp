#include "app_window/toolkit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "base/numfmt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/window_style.h"
#include "tk/draw.h"
#include "tk/interp.h"

namespace pelbo {
namespace {

const char* const DASH = "\u2014";
const char* const ELLIPSIS = "\u2026";

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string pad2(long long n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

const std::vector<std::pair<std::string, char32_t>>& ICONS() {
  static const std::vector<std::pair<std::string, char32_t>> table = {
      {"overview", 0xEC4A},   {"assistant", 0xE8BD},  {"processes", 0xE9D9},    {"devices", 0xE703},
      {"activity", 0xE81C},   {"tools", 0xE90F},      {"log", 0xE756},          {"dashboard", 0xE8A7},
      {"call", 0xE717},       {"lock", 0xE72E},       {"camera", 0xE722},       {"desktop", 0xE7F4},
      {"prev", 0xE892},       {"play", 0xE768},       {"next", 0xE893},         {"download", 0xE896},
      {"volume", 0xE767},     {"mute", 0xE74F},       {"brightness", 0xE706},   {"refresh", 0xE72C},
      {"send", 0xE724},       {"bell", 0xEA8F},       {"link", 0xE71B},         {"close", 0xE711},
      {"search", 0xE721},     {"copy", 0xE8C8},       {"delete", 0xE74D},       {"shell", 0xE756},
      {"pulse", 0xE9D9},      {"globe", 0xE774},      {"folder", 0xE8B7},       {"info", 0xE946},
      {"chip", 0xE950},       {"memory", 0xE964},     {"disk", 0xEDA2},         {"battery", 0xE83F},
      {"wifi", 0xE701},       {"clock", 0xE823},      {"window", 0xE737},       {"moon", 0xE708},
      {"bolt", 0xE945},       {"speed", 0xEC4A},      {"phone", 0xE8EA},        {"laptop", 0xE7F8},
      {"check", 0xE930},      {"error", 0xE783},      {"running", 0xE916},      {"chevron_down", 0xE70D},
      {"chevron_up", 0xE70E}, {"calendar", 0xE787},   {"mail", 0xE715},         {"chat", 0xE8F2},
      {"updown", 0xE8CB},     {"user", 0xE77B},       {"power", 0xE7E8},        {"tasks", 0xE9F5},
      {"gear", 0xE713},       {"flashlight", 0xE754}, {"vibrate", 0xE877},      {"navigate", 0xE816},
      {"music", 0xE8D6},      {"paste", 0xE77F},      {"apps", 0xE74C},         {"stop", 0xE71A},
      {"cellular", 0xEC3B},   {"ethernet", 0xE839},   {"timer", 0xE916},        {"message", 0xE8BD},
      {"server", 0xE968},     {"health", 0xE95E},     {"integrations", 0xE71B},
  };
  return table;
}

std::optional<char32_t> icon_code_point(std::string_view name) {
  for (const auto& [n, cp] : ICONS()) {
    if (n != name) continue;
    if (auto local = platform::icon_font_remap(name)) return local;
    return cp;
  }
  return std::nullopt;
}

std::string _level_color(std::optional<double> pct, std::string_view base, double warn, double crit) {
  if (!pct) return std::string(base);
  if (*pct >= crit) return RED;
  if (*pct >= warn) return AMBER;
  return std::string(base);
}

std::optional<double> _num(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  return num(value);
}

std::string fmt_rate(const Json& kbps) {
  auto v = _num(kbps);
  if (!v) return DASH;
  if (*v >= 1024) return fixed(*v / 1024, 1) + " MB/s";
  if (*v < 10) return fixed(*v, 1) + " KB/s";
  return fixed(*v, 0) + " KB/s";
}

std::string fmt_mem(const Json& mb) {
  auto v = _num(mb);
  if (!v) return DASH;
  if (*v >= 1024) return fixed(*v / 1024, 1) + " GB";
  return fixed(*v, 0) + " MB";
}

std::string fmt_duration(const Json& seconds) {
  auto v = _num(seconds);
  if (!v || !std::isfinite(*v)) return DASH;
  long long s = static_cast<long long>(std::floor(std::max(0.0, *v)));
  long long d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60, sec = s % 60;
  if (d > 0) return std::to_string(d) + "d " + std::to_string(h) + "h";
  if (h > 0) return std::to_string(h) + "h " + pad2(m) + "m";
  if (m > 0) return std::to_string(m) + "m " + pad2(sec) + "s";
  return std::to_string(sec) + "s";
}

std::string fmt_ago(const Json& ts, std::optional<double> now) {
  auto t = _num(ts);
  if (!t || !std::isfinite(*t)) return DASH;
  double current = now && *now != 0 ? *now : now_seconds();
  double age = std::max(0.0, current - *t);
  if (!std::isfinite(age)) return DASH;
  if (age < 5) return "just now";
  if (age < 60) return std::to_string(static_cast<long long>(age)) + "s ago";
  if (age < 3600) return std::to_string(static_cast<long long>(age / 60)) + "m ago";
  if (age < 86400) return std::to_string(static_cast<long long>(age / 3600)) + "h ago";
  return std::to_string(static_cast<long long>(age / 86400)) + "d ago";
}

std::string collapse_white_space(std::string_view text) { return join(split_ws(text), " "); }

std::string ellipsize(std::string_view text, long long limit) {
  std::string s = collapse_white_space(text);
  long long n = static_cast<long long>(utf8::length(s));
  if (n <= limit) return s;
  return trim_right(utf8::substr(s, 0, static_cast<size_t>(std::max(1LL, limit - 1)))) + ELLIPSIS;
}

std::string fit_text(const std::function<int(const std::string&)>& measure, std::string_view text, int width) {
  std::string s = collapse_white_space(text);
  if (measure(s) <= width) return s;
  size_t lo = 0, hi = utf8::length(s);
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (measure(utf8::substr(s, 0, mid) + ELLIPSIS) <= width) lo = mid;
    else hi = mid - 1;
  }
  return trim_right(utf8::substr(s, 0, lo)) + ELLIPSIS;
}

std::string fit_text(tk::Interp& tk, const std::string& font, std::string_view text, int width) {
  return fit_text([&](const std::string& t) { return std::stoi(tk.call({"font", "measure", font, t})); }, text, width);
}

std::string pick(const std::vector<std::string>& names, const std::vector<std::string>& installed) {
  for (const auto& n : names)
    for (const auto& i : installed)
      if (iequals_ascii(n, i)) return n;
  return names.empty() ? std::string() : names.back();
}

namespace {
std::vector<std::string> installed_families(tk::Interp& tk) {
  std::vector<std::string> out;
  std::string list = tk.call({"font", "families"});
  int n = std::stoi(tk.call({"llength", list}));
  for (int i = 0; i < n; ++i) out.push_back(tk.call({"lindex", list, i}));
  return out;
}
}  // namespace

Fonts::Fonts(tk::Interp& tk, double scale_) : Fonts(tk, scale_, installed_families(tk)) {}

Fonts::Fonts(tk::Interp& tk, double scale_, const std::vector<std::string>& installed) : scale(scale_), tk_(tk) {
  ui = pick({"Segoe UI", "Arial"}, installed);
  bool has_semi = std::any_of(installed.begin(), installed.end(),
                              [](const std::string& f) { return iequals_ascii(f, "Segoe UI Semibold"); });
  semi = has_semi ? "Segoe UI Semibold" : ui;
  semi_weight_ = has_semi ? "normal" : "bold";
  mono = pick({"Cascadia Mono", "Consolas", "Courier New"}, installed);
  for (const auto& family : platform::icon_font_families()) {
    if (std::any_of(installed.begin(), installed.end(), [&](const std::string& f) { return iequals_ascii(f, family); })) {
      icon = family;
      break;
    }
  }
}

int Fonts::pixels(double size) const { return std::max(1, static_cast<int>(std::nearbyint(size * scale))); }

std::string Fonts::operator()(double size, const std::string& weight, const std::string& family,
                              const std::string& slant) {
  const std::string& fam = family.empty() ? ui : family;
  auto key = std::make_tuple(fam, pixels(size), weight, slant);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  std::string name = "pelbo_font_" + std::to_string(++counter_);
  tk_.call({"font", "create", name, "-family", fam, "-size", -pixels(size), "-weight", weight, "-slant", slant});
  cache_.emplace(key, name);
  return name;
}

std::string Fonts::tk(double size, const std::string& family, const std::string& weight) {
  return tk_.call({"list", family.empty() ? ui : family, -pixels(size), weight});
}

std::string Fonts::icon_tk(double size) { return tk(size, icon.empty() ? ui : icon); }

Icons::Icons(tk::Interp& tk, double scale_, std::optional<std::vector<std::string>> font_files)
    : scale(scale_), tk_(tk) {
  for (const auto& file : font_files ? *font_files : platform::icon_font_files()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      path = file;
      break;
    }
  }
}

Icons::~Icons() = default;

std::optional<RgbaImage> Icons::glyph_image(std::string_view name, int px, std::string_view color) {
  if (!path || px <= 0) return std::nullopt;
  auto code = icon_code_point(name);
  if (!code) return std::nullopt;
  auto& font = fonts_[px];
  if (!font) font = tk::GlyphFont::open(*path, px);
  if (!font) return std::nullopt;
  try {
    return font->centred(*code, px, tk::parse_color(color));
  } catch (...) {
    return std::nullopt;
  }
}

std::string Icons::get(const std::string& name, double size, const std::string& color) {
  auto key = std::make_tuple(name, size, color);
  auto it = images_.find(key);
  if (it != images_.end()) return it->second;
  std::string photo;
  int px = std::max(8, static_cast<int>(std::nearbyint(size * scale)));
  if (auto picture = glyph_image(name, px, color)) photo = tk::make_photo(tk_, *picture);
  images_.emplace(key, photo);
  return photo;
}

}  // namespace pelbo
