// JPEG (libjpeg-turbo) and PNG (libpng) in memory. Encoders return the file's
// bytes and throw std::runtime_error when the library fails; decoders return
// none for data that is not a readable picture of their kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "imaging/rgba_image.h"

namespace pelbo {

// Baseline JPEG with optimised Huffman tables. Alpha is dropped: the picture
// is encoded as plain RGB.
std::string encode_jpeg(const RgbaImage& image, int quality);
std::optional<RgbaImage> decode_jpeg(std::string_view data);

// 8-bit RGBA PNG.
std::string encode_png(const RgbaImage& image);
std::optional<RgbaImage> decode_png(std::string_view data);

}  // namespace pelbo
