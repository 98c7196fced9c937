// Windows icon files (.ico): several pictures of one icon in one file, from
// which Windows picks the size it shows.
#pragma once

#include <string>
#include <vector>

#include "imaging/rgba_image.h"

namespace pelbo {

// An .ico holding `images` in the given order, each 1 to 256 pixels on a
// side (std::invalid_argument otherwise, or for none). A 256-pixel picture
// is stored as PNG, as Windows expects at that size; smaller ones as 32-bit
// bitmaps with alpha and the 1-bit mask that older renderers read, which
// every Windows draws.
std::string encode_ico(const std::vector<RgbaImage>& images);

}  // namespace pelbo
