// The window's shared visual vocabulary: the dark palette, the icon-font
// glyph table, the colour functions, the text formatters, and the font and
// icon caches that know the window's display scaling.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.h"
#include "tk/color.h"
#include "tk/image.h"
#include "tk/palette.h"
#include "imaging/rgba_image.h"

namespace pelbo::tk {
class Interp;
class GlyphFont;
}  // namespace pelbo::tk

namespace pelbo {

inline constexpr const char* APP_TITLE = "Pelbo PC";
#ifdef _WIN32
inline constexpr unsigned CREATE_NO_WINDOW = 0x08000000;
#else
inline constexpr unsigned CREATE_NO_WINDOW = 0;
#endif

// The glyph names and their code points in the Windows icon font, in the
// table's order. The Linux icon font has other code points for the same
// names (platform/icon_font.h).
const std::vector<std::pair<std::string, char32_t>>& ICONS();
// The code point of a name in the icon font this system draws with, or none.
std::optional<char32_t> icon_code_point(std::string_view name);

// RED at or above crit, AMBER at or above warn, else base (also for none).
std::string _level_color(std::optional<double> pct, std::string_view base, double warn, double crit);

// A value as a number: numbers, numeric text and truth values; else none.
std::optional<double> _num(const Json& value);

// The short texts of the window; "—" for anything that is not a number.
std::string fmt_rate(const Json& kbps);
std::string fmt_mem(const Json& mb);
std::string fmt_duration(const Json& seconds);
// `now` of none or 0 stands for the current time.
std::string fmt_ago(const Json& ts, std::optional<double> now = std::nullopt);

// Runs of white space made one blank and the ends trimmed.
std::string collapse_white_space(std::string_view text);
// At most `limit` characters, cut with "…".
std::string ellipsize(std::string_view text, long long limit);
// The longest form of the text that measures at most `width` pixels in the
// Tk font, cut with "…"; "…" alone when not one character fits. `measure`
// gives a text's width in pixels.
std::string fit_text(const std::function<int(const std::string&)>& measure, std::string_view text, int width);
std::string fit_text(tk::Interp& tk, const std::string& font, std::string_view text, int width);

// The first of the names that is installed, else the last name.
std::string pick(const std::vector<std::string>& names, const std::vector<std::string>& installed);

// Tk named fonts of the window, made once per (family, size, weight, slant).
class Fonts {
 public:
  Fonts(tk::Interp& tk, double scale);
  Fonts(tk::Interp& tk, double scale, const std::vector<std::string>& installed);

  double scale;
  std::string ui, semi, mono, icon;

  // A named font of `size` logical units (negative pixel size in Tk).
  std::string operator()(double size, const std::string& weight = "normal", const std::string& family = {},
                         const std::string& slant = "roman");
  // The semibold family; where it is missing (the `ui` family stands in),
  // its bold weight.
  std::string s(double size) { return (*this)(size, semi_weight_, semi); }
  std::string m(double size) { return (*this)(size, "normal", mono); }
  // A plain font description {family -pixels weight}.
  std::string tk(double size, const std::string& family = {}, const std::string& weight = "normal");
  std::string icon_tk(double size);
  int pixels(double size) const;

 private:
  tk::Interp& tk_;
  std::string semi_weight_;
  std::map<std::tuple<std::string, int, std::string, std::string>, std::string> cache_;
  static inline int counter_ = 0;
};

// Icon-font glyphs as images, cached by (name, logical size, colour).
class Icons {
 public:
  // `font_files`: the icon font files to look for, in order; none given
  // means this system's own (the Windows Fonts folder on Windows).
  Icons(tk::Interp& tk, double scale, std::optional<std::vector<std::string>> font_files = std::nullopt);
  ~Icons();

  double scale;
  std::optional<std::string> path;

  // The glyph centred on a transparent px x px picture; none without a
  // font, for an unknown name, or on a drawing failure.
  std::optional<RgbaImage> glyph_image(std::string_view name, int px, std::string_view color);
  // A cached Tk photo of the glyph at size x scale device pixels (at least
  // 8); empty text when there is none.
  std::string get(const std::string& name, double size = 16, const std::string& color = SOFT);

 private:
  tk::Interp& tk_;
  std::map<int, std::shared_ptr<tk::GlyphFont>> fonts_;
  std::map<std::tuple<std::string, double, std::string>, std::string> images_;
};

// Paints the title bar of one of the program's windows in the app's
// colours (the widget set's own call; see tk/image.h).
using tk::style_titlebar;

}  // namespace pelbo
