// Links every library of the Windows prefix and calls into each one; run
// under Wine by check.sh. Prints one line per library and exits non-zero on
// the first that does not answer as expected.
#define SDL_MAIN_HANDLED
#include <winsock2.h>
#include <windows.h>

#include <cairo-pdf.h>
#include <cairo-win32.h>
#include <cairo.h>
#include <curl/curl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <openssl/evp.h>
#include <openssl/ssl.h>
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <png.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <portaudio.h>
#include <pugixml.hpp>
#include <SDL.h>
#include <SDL_mixer.h>
#include <tk.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int failures = 0;

void report(const char *name, bool ok, const std::string &detail) {
  std::printf("%-12s %s  %s\n", name, ok ? "ok  " : "FAIL", detail.c_str());
  if (!ok) ++failures;
}

void check_openssl() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest("abc", 3, digest, &len, EVP_sha256(), nullptr);
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  report("openssl", len == 32 && digest[0] == 0xba && ctx != nullptr, OpenSSL_version(OPENSSL_VERSION));
  SSL_CTX_free(ctx);
}

// One HTTPS request to the loopback test server: with its CA trusted the
// certificate and the host name verify; without, the peer is refused.
CURLcode https_get(const std::string &url, const char *ca_file) {
  CURL *curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t n, void *) { return size * n; });
  if (ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return rc;
}

void check_curl(const char *port, const char *ca_file) {
  curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  bool https = false;
  for (const char *const *p = info->protocols; *p; ++p) https = https || std::strcmp(*p, "https") == 0;
  std::string url = std::string("https://localhost:") + port + "/";
  CURLcode trusted = https_get(url, ca_file);
  CURLcode untrusted = https_get(url, nullptr);
  report("curl", https && std::strstr(info->ssl_version, "OpenSSL") && trusted == CURLE_OK &&
                     untrusted == CURLE_PEER_FAILED_VERIFICATION,
         std::string(info->version) + " " + info->ssl_version + ", HTTPS with the CA: " +
             curl_easy_strerror(trusted) + "; without: " + curl_easy_strerror(untrusted));
}

void check_pcre2() {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("(\\d+)-(\\w+)"), PCRE2_ZERO_TERMINATED,
                                 PCRE2_UTF, &err, &offset, nullptr);
  int jit = re ? pcre2_jit_compile(re, PCRE2_JIT_COMPLETE) : -1;
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
  const char *subject = "order 42-abc";
  int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject), std::strlen(subject), 0, 0, md, nullptr);
  report("pcre2", rc == 3 && jit == 0, "match groups " + std::to_string(rc) + ", JIT " + (jit == 0 ? "on" : "off"));
  pcre2_match_data_free(md);
  pcre2_code_free(re);
}

void check_icu() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *nfkc = unorm2_getNFKCInstance(&status);
  UChar in[] = {0xFB01, 0x2460, 0};  // the "fi" ligature and a circled one
  UChar out[16];
  int32_t n = unorm2_normalize(nfkc, in, -1, out, 16, &status);
  bool nfkc_ok = U_SUCCESS(status) && n == 3 && out[0] == 'f' && out[1] == 'i' && out[2] == '1';
  status = U_ZERO_ERROR;
  UIDNA *idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  char ascii[64] = {0};
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  uidna_nameToASCII_UTF8(idna, "b\xc3\xbc" "cher.de", -1, ascii, sizeof ascii, &info, &status);
  uidna_close(idna);
  report("icu", nfkc_ok && U_SUCCESS(status) && std::strcmp(ascii, "xn--bcher-kva.de") == 0,
         std::string("NFKC, IDNA ") + ascii);
}

std::string draw_pdf(const std::filesystem::path &dir) {
  std::string pdf = (dir / "check.pdf").string();
  cairo_surface_t *surface = cairo_pdf_surface_create(pdf.c_str(), 200, 100);
  cairo_t *cr = cairo_create(surface);
  cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 18);
  cairo_move_to(cr, 10, 50);
  cairo_show_text(cr, "Pelbo check");
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return st == CAIRO_STATUS_SUCCESS ? pdf : std::string();
}

void check_cairo_and_poppler(const std::filesystem::path &dir) {
  cairo_surface_t *dib = cairo_win32_surface_create_with_dib(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t *cr = cairo_create(dib);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png = (dir / "check.png").string();
  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cr = cairo_create(image);
  cairo_set_source_surface(cr, dib, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool png_ok = cairo_surface_write_to_png(image, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(image);
  bool dib_ok = cairo_surface_status(dib) == CAIRO_STATUS_SUCCESS && cairo_win32_surface_get_dc(dib) != nullptr;
  cairo_surface_destroy(dib);
  std::string pdf = draw_pdf(dir);
  report("cairo", png_ok && dib_ok && !pdf.empty(), std::string(cairo_version_string()) + ", Win32 DIB, PNG, PDF");

  std::string text;
  if (!pdf.empty()) {
    poppler::document *doc = poppler::document::load_from_file(pdf);
    if (doc && doc->pages() == 1) {
      poppler::page *page = doc->create_page(0);
      poppler::byte_array utf8 = page->text().to_utf8();
      text.assign(utf8.begin(), utf8.end());
      delete page;
    }
    delete doc;
  }
  report("poppler-cpp", text.find("Pelbo check") != std::string::npos, "text read back: \"" + text + "\"");
}

void check_image_libs() {
  FT_Library ft = nullptr;
  FT_Error fe = FT_Init_FreeType(&ft);
  FT_Int major = 0, minor = 0, patch = 0;
  if (!fe) FT_Library_Version(ft, &major, &minor, &patch);
  if (ft) FT_Done_FreeType(ft);
  report("freetype", fe == 0 && major == 2, std::to_string(major) + "." + std::to_string(minor));
  report("libpng", std::strncmp(png_get_libpng_ver(nullptr), "1.6", 3) == 0, png_get_libpng_ver(nullptr));
}

void check_libzip(const std::filesystem::path &dir) {
  std::string path = (dir / "check.zip").string();
  int err = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  static const char body[] = "hello from the zip";
  zip_source_t *src = zip_source_buffer(z, body, sizeof body - 1, 0);
  zip_file_add(z, "note.txt", src, ZIP_FL_ENC_UTF_8);
  bool closed = zip_close(z) == 0;
  z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  char buf[64] = {0};
  zip_int64_t got = -1;
  if (z) {
    zip_file_t *f = zip_fopen(z, "note.txt", 0);
    if (f) {
      got = zip_fread(f, buf, sizeof buf - 1);
      zip_fclose(f);
    }
    zip_close(z);
  }
  report("libzip", closed && got == (zip_int64_t)(sizeof body - 1) && std::strcmp(buf, body) == 0, zip_libzip_version());
}

void check_pugixml() {
  pugi::xml_document doc;
  bool ok = doc.load_string("<a><b n=\"7\">x</b></a>");
  report("pugixml", ok && doc.child("a").child("b").attribute("n").as_int() == 7, "parsed");
}

void check_portaudio() {
  PaError e = Pa_Initialize();
  std::string apis;
  bool wasapi = false, mme = false;
  if (e == paNoError) {
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
      const PaHostApiInfo *info = Pa_GetHostApiInfo(i);
      apis += std::string(apis.empty() ? "" : ", ") + info->name;
      wasapi = wasapi || info->type == paWASAPI;
      mme = mme || info->type == paMME;
    }
    Pa_Terminate();
  }
  report("portaudio", e == paNoError && wasapi && mme, "host APIs: " + apis);
}

void check_sdl_mixer() {
  SDL_SetMainReady();
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  bool init = SDL_Init(SDL_INIT_AUDIO) == 0;
  int flags = Mix_Init(MIX_INIT_MP3 | MIX_INIT_FLAC | MIX_INIT_OGG);
  bool open = init && Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0;
  // A short WAV made in memory: 16-bit mono silence.
  std::vector<unsigned char> wav(44 + 800, 0);
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) wav[at + i] = (unsigned char)(v >> (8 * i)); };
  std::memcpy(&wav[0], "RIFF", 4); put32(4, 36 + 800); std::memcpy(&wav[8], "WAVEfmt ", 8);
  put32(16, 16); wav[20] = 1; wav[22] = 1; put32(24, 8000); put32(28, 16000); wav[32] = 2; wav[34] = 16;
  std::memcpy(&wav[36], "data", 4); put32(40, 800);
  Mix_Chunk *chunk = open ? Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), (int)wav.size()), 1) : nullptr;
  if (chunk) Mix_FreeChunk(chunk);
  if (open) Mix_CloseAudio();
  Mix_Quit();
  SDL_Quit();
  const int all = MIX_INIT_MP3 | MIX_INIT_FLAC | MIX_INIT_OGG;
  report("sdl2_mixer", (flags & all) == all && chunk != nullptr,
         std::string("MP3/FLAC/OGG decoders ") + ((flags & all) == all ? "in" : "missing") + ", WAV loaded");
}

void check_tk(const char *tcl_library) {
  Tcl_FindExecutable(nullptr);
  Tcl_Interp *interp = Tcl_CreateInterp();
  Tcl_SetVar(interp, "tcl_library", tcl_library, TCL_GLOBAL_ONLY);
  bool ok = Tcl_Init(interp) == TCL_OK && Tk_Init(interp) == TCL_OK &&
            Tcl_Eval(interp, "label .l -text {Pelbo}; pack .l; update; winfo ismapped .l") == TCL_OK;
  std::string result = Tcl_GetStringResult(interp);
  report("tk", ok && result == "1", "label mapped: " + result);
  Tcl_DeleteInterp(interp);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: check_prefix <scratch folder> <tcl library folder> <https port> <CA file>\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  check_openssl();
  check_curl(argv[3], argv[4]);
  check_pcre2();
  check_icu();
  check_cairo_and_poppler(dir);
  check_image_libs();
  check_libzip(dir);
  check_pugixml();
  check_portaudio();
  check_sdl_mixer();
  check_tk(argv[2]);
  curl_global_cleanup();
  std::printf("%s\n", failures == 0 ? "all libraries answered" : "some libraries failed");
  return failures == 0 ? 0 : 1;
}
