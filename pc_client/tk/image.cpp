#include "tk/image.h"

#include "imaging/resample.h"
#include "platform/window_style.h"
#include "tk/color.h"
#include "tk/draw.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo::tk {

std::string themed_image(StyleKit& kit, const RgbaImage& picture, double width, double height) {
  int w = std::max(1, kit.px(width)), h = std::max(1, kit.px(height));
  if (picture.width == w && picture.height == h) return make_photo(kit.tk, picture);
  return make_photo(kit.tk, resize_lanczos3(picture, w, h));
}

std::string make_toplevel(StyleKit& kit, const std::string& path, const std::string& title) {
  Interp& tk = kit.tk;
  tk.call({"toplevel", path, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"wm", "title", path, title});
  tk.call({"update", "idletasks"});
  style_titlebar(tk, path);
  return path;
}

void style_titlebar(Interp& tk, const std::string& window) {
  try {
    unsigned long long id = std::stoull(tk.call({"winfo", "id", window}), nullptr, 16);
    auto colorref = [](const char* c) {
      Rgb v = _rgb(c);
      return unsigned(v.r) | unsigned(v.g) << 8 | unsigned(v.b) << 16;
    };
    platform::paint_title_bar(id, {colorref(SURFACE), colorref(TEXT), colorref(BORDER)});
  } catch (...) {
    // A window that is gone or has no frame keeps the system's colours.
  }
}

}  // namespace pelbo::tk
