#include "tools/cover_art.h"

#include <jpeglib.h>
#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace pelbo {
namespace {

struct Picture {
  int width = 0, height = 0, channels = 0;  // 1 (grey) or 3 (RGB)
  std::vector<unsigned char> pixels;
};

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

std::optional<Picture> decode_jpeg(const std::vector<unsigned char>& data) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  Picture pic;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  pic.width = static_cast<int>(info.output_width);
  pic.height = static_cast<int>(info.output_height);
  pic.channels = info.output_components;
  pic.pixels.resize(size_t(pic.width) * pic.height * pic.channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pic.pixels.data() + size_t(info.output_scanline) * pic.width * pic.channels;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pic;
}

std::optional<Picture> decode_png(const std::vector<unsigned char>& data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  // Alpha is dropped, grey stays grey, everything else becomes RGB.
  bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
  image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  Picture pic{static_cast<int>(image.width), static_cast<int>(image.height), grey ? 1 : 3, {}};
  pic.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pic.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return pic;
}

// Area-averaging reduction to `w` x `h`.
Picture shrink(const Picture& in, int w, int h) {
  if (w == in.width && h == in.height) return in;
  Picture out{w, h, in.channels, std::vector<unsigned char>(size_t(w) * h * in.channels)};
  double sx = double(in.width) / w, sy = double(in.height) / h;
  for (int y = 0; y < h; ++y) {
    int y0 = int(y * sy), y1 = std::max(y0 + 1, std::min(in.height, int(std::ceil((y + 1) * sy))));
    for (int x = 0; x < w; ++x) {
      int x0 = int(x * sx), x1 = std::max(x0 + 1, std::min(in.width, int(std::ceil((x + 1) * sx))));
      for (int c = 0; c < in.channels; ++c) {
        unsigned long sum = 0;
        for (int yy = y0; yy < y1; ++yy)
          for (int xx = x0; xx < x1; ++xx) sum += in.pixels[(size_t(yy) * in.width + xx) * in.channels + c];
        unsigned long n = (unsigned long)(y1 - y0) * (x1 - x0);
        out.pixels[(size_t(y) * w + x) * in.channels + c] = static_cast<unsigned char>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

std::optional<std::vector<unsigned char>> encode_jpeg(const Picture& pic, int quality) {
  jpeg_compress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(pic.width);
  info.image_height = static_cast<JDIMENSION>(pic.height);
  info.input_components = pic.channels;
  info.in_color_space = pic.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(pic.pixels.data()) + size_t(info.next_scanline) * pic.width * pic.channels;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<unsigned char> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

std::string base64(const std::vector<unsigned char>& data) {
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

}  // namespace

std::optional<std::string> cover_jpeg_base64(const std::vector<unsigned char>& picture, int max_px) {
  static const unsigned char png_magic[] = {0x89, 'P', 'N', 'G'};
  std::optional<Picture> pic;
  if (picture.size() >= 4 && std::equal(png_magic, png_magic + 4, picture.begin()))
    pic = decode_png(picture);
  else if (picture.size() >= 2 && picture[0] == 0xFF && picture[1] == 0xD8)
    pic = decode_jpeg(picture);
  if (!pic || pic->width <= 0 || pic->height <= 0) return std::nullopt;
  double scale = std::min({1.0, double(max_px) / pic->width, double(max_px) / pic->height});
  int w = std::max(1, int(std::lround(pic->width * scale))), h = std::max(1, int(std::lround(pic->height * scale)));
  auto jpeg = encode_jpeg(shrink(*pic, w, h), 80);
  if (!jpeg) return std::nullopt;
  return base64(*jpeg);
}

}  // namespace pelbo
