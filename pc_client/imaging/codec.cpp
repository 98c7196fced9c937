#include "imaging/codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace pelbo {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// We jump back to the call's entry; no C++ object with a destructor lives
// between setjmp and the jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_silent(j_common_ptr, int) {}

// Fills `out` (malloc'd by libjpeg) or returns false with `err.message`.
bool jpeg_encode_raw(const RgbaImage& image, const uint8_t* rgb, int quality, JpegError& err, unsigned char** out,
                     unsigned long* size) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = JDIMENSION(image.width);
  cinfo.image_height = JDIMENSION(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row_bytes = size_t(image.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * row_bytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Decodes into `rgb` (already sized by the caller after the header read).
struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  JpegError err;
};

bool jpeg_read_header_raw(JpegDecoder& d, std::string_view data) {
  d.cinfo.err = jpeg_std_error(&d.err.mgr);
  d.err.mgr.error_exit = jpeg_error_exit;
  d.err.mgr.emit_message = jpeg_silent;
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  d.cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d.cinfo);
  return true;
}

bool jpeg_read_rows_raw(JpegDecoder& d, RgbaImage& image) {
  if (setjmp(d.err.jump)) return false;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = image.row(int(d.cinfo.output_scanline));
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

}  // namespace

std::string encode_jpeg(const RgbaImage& image, int quality) {
  if (image.empty()) throw std::runtime_error("empty picture");
  std::vector<uint8_t> rgb(size_t(image.width) * size_t(image.height) * 3);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.row(y);
    uint8_t* q = rgb.data() + size_t(y) * size_t(image.width) * 3;
    for (int x = 0; x < image.width; ++x, p += 4, q += 3) std::copy(p, p + 3, q);
  }
  JpegError err{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  bool ok = jpeg_encode_raw(image, rgb.data(), quality, err, &out, &size);
  std::string bytes;
  if (ok && out) bytes.assign(reinterpret_cast<const char*>(out), size);
  std::free(out);
  if (!ok) throw std::runtime_error(std::string("JPEG encoding failed: ") + err.message);
  return bytes;
}

std::optional<RgbaImage> decode_jpeg(std::string_view data) {
  JpegDecoder d{};
  if (data.empty()) return std::nullopt;
  if (!jpeg_read_header_raw(d, data)) {
    jpeg_destroy_decompress(&d.cinfo);
    return std::nullopt;
  }
  std::optional<RgbaImage> image(RgbaImage(int(d.cinfo.output_width), int(d.cinfo.output_height)));
  bool ok = jpeg_read_rows_raw(d, *image);
  jpeg_destroy_decompress(&d.cinfo);
  if (!ok) return std::nullopt;
  return image;
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void png_no_flush(png_structp) {}

void png_error_jump(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void png_warning_ignore(png_structp, png_const_charp) {}

bool png_encode_raw(png_structp png, png_infop info, const RgbaImage& image, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

struct PngSource {
  std::string_view data;
  size_t offset = 0;
};

void png_read_from(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->data.size() - src->offset < length) png_error(png, "truncated data");
  std::copy_n(src->data.data() + src->offset, length, reinterpret_cast<char*>(out));
  src->offset += length;
}

// Reads the header and sets transforms to 8-bit RGBA; gives the size.
bool png_read_header_raw(png_structp png, png_infop info, PngSource& src, png_uint_32& w, png_uint_32& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &src, png_read_from);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t(w) * 4;
}

bool png_read_rows_raw(png_structp png, png_infop info, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows.data());
  png_read_end(png, info);
  return true;
}

}  // namespace

std::string encode_png(const RgbaImage& image) {
  if (image.empty()) throw std::runtime_error("empty picture");
  std::string out, error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_error_jump, png_warning_ignore);
  if (!png) throw std::runtime_error("PNG encoding failed: out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(size_t(image.height));
  for (int y = 0; y < image.height; ++y) rows[size_t(y)] = const_cast<png_bytep>(image.row(y));
  png_set_write_fn(png, &out, png_append, png_no_flush);
  bool ok = info && png_encode_raw(png, info, image, rows);
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("PNG encoding failed: " + error);
  return out;
}

std::optional<RgbaImage> decode_png(std::string_view data) {
  if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0) return std::nullopt;
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_error_jump, png_warning_ignore);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  PngSource src{data, 0};
  png_uint_32 w = 0, h = 0;
  std::optional<RgbaImage> image;
  if (info && png_read_header_raw(png, info, src, w, h)) {
    image.emplace(int(w), int(h));
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image->row(int(y));
    if (!png_read_rows_raw(png, info, rows)) image.reset();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace pelbo
