// The media session's cover: a JPEG or PNG picture shrunk to a small JPEG.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelbo {

// Decodes `picture` (JPEG or PNG), shrinks it to fit within `max_px` square
// keeping its proportions (never enlarging), and gives it as Base64 text of
// a JPEG of quality 80, in RGB or grey; none when it cannot be decoded.
std::optional<std::string> cover_jpeg_base64(const std::vector<unsigned char>& picture, int max_px);

}  // namespace pelbo
