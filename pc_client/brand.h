// The logo and the tray's status icons, drawn at run time at any pixel size:
// a rounded square with a cyan-to-purple gradient and a white lightning
// bolt, and the same with a status dot in its lower right corner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "imaging/rgba_image.h"

namespace pelbo::brand {

inline constexpr const char* CYAN = "#00F2FE";
inline constexpr const char* PURPLE = "#7C3AED";
inline constexpr const char* BG = "#070913";
inline constexpr char32_t BOLT = 0xE945;

struct StatusColor {
  const char* state;
  const char* color;
};
inline constexpr StatusColor STATUS_COLORS[] = {
    {"online", "#10B981"}, {"connecting", "#F59E0B"}, {"offline", "#EF4444"}};
// The dot colour of a state; the offline red for any other.
std::string status_color(std::string_view state);

// The first icon font file of this system that exists, or none.
std::optional<std::string> icon_font_path();

// One character of the icon font centred on a transparent px x px picture;
// none without the font or on any drawing error. `font` defaults to
// icon_font_path().
std::optional<RgbaImage> glyph(char32_t code, int px, std::string_view color);
std::optional<RgbaImage> glyph(char32_t code, int px, std::string_view color, const std::optional<std::string>& font);

// The logo, px x px; the bolt is the icon font's, or a polygon without one.
RgbaImage logo_image(int px);
RgbaImage logo_image(int px, const std::optional<std::string>& font);

// The logo with the status dot of `state`; `logo` is reused when it has
// the asked size.
RgbaImage status_icon(std::string_view state, int px = 64, const RgbaImage* logo = nullptr);

}  // namespace pelbo::brand
