// Themed images and top-level windows.
#pragma once

#include <string>

#include "imaging/rgba_image.h"

namespace pelbo::tk {

class Interp;
class StyleKit;

// A photo of the picture shown at a logical size: reduced (or enlarged)
// with Lanczos-3 to the size x the widget scaling.
std::string themed_image(StyleKit& kit, const RgbaImage& picture, double width, double height);

// A top-level window of the program on the window background, its title
// bar in the app's colours where the system allows.
std::string make_toplevel(StyleKit& kit, const std::string& path, const std::string& title);

// Paints the Windows title bar of one of the program's top-level windows in
// the app's colours; nothing elsewhere or on any failure.
void style_titlebar(Interp& tk, const std::string& window);

}  // namespace pelbo::tk
