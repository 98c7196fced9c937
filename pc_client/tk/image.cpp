#include "tk/image.h"

#include "app_window/toolkit.h"
#include "imaging/resample.h"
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

}  // namespace pelbo::tk
