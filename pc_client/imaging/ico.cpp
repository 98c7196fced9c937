#include "imaging/ico.h"

#include <cstdint>
#include <stdexcept>

#include "imaging/codec.h"

namespace pelbo {
namespace {

void put16(std::string& out, uint32_t v) {
  out += char(v & 0xff);
  out += char((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A bitmap as an icon stores it: the header with twice the height (colour
// rows, then the mask's), the BGRA rows bottom to top, then the mask, one
// bit a pixel, set where the pixel is transparent, each row padded to 4 bytes.
std::string icon_bitmap(const RgbaImage& image) {
  const uint32_t w = uint32_t(image.width), h = uint32_t(image.height);
  const uint32_t mask_stride = (w + 31) / 32 * 4;
  std::string out;
  put32(out, 40);  // header size
  put32(out, w);
  put32(out, h * 2);
  put16(out, 1);   // planes
  put16(out, 32);  // bits a pixel
  put32(out, 0);   // no compression
  put32(out, w * h * 4 + mask_stride * h);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
  for (int y = image.height - 1; y >= 0; --y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      out += char(p[2]);
      out += char(p[1]);
      out += char(p[0]);
      out += char(p[3]);
    }
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row(mask_stride, '\0');
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y)[3] == 0) row[size_t(x) / 8] = char(uint8_t(row[size_t(x) / 8]) | (0x80 >> (x % 8)));
    out += row;
  }
  return out;
}

}  // namespace

std::string encode_ico(const std::vector<RgbaImage>& images) {
  if (images.empty()) throw std::invalid_argument("an icon needs at least one picture");
  std::vector<std::string> data;
  for (const RgbaImage& image : images) {
    if (image.width < 1 || image.height < 1 || image.width > 256 || image.height > 256)
      throw std::invalid_argument("icon pictures are 1 to 256 pixels on a side");
    data.push_back(image.width == 256 || image.height == 256 ? encode_png(image) : icon_bitmap(image));
  }
  std::string out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, uint32_t(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out += char(images[i].width & 0xff);  // 256 is written as 0
    out += char(images[i].height & 0xff);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, uint32_t(data[i].size()));
    put32(out, offset);
    offset += uint32_t(data[i].size());
  }
  for (const std::string& d : data) out += d;
  return out;
}

}  // namespace pelbo
