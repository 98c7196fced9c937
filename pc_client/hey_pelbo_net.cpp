// The wake word's network side: the speech model's download and unpack,
// and one turn to the hub's voice endpoint.
#include <curl/curl.h>
#include <openssl/rand.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "hey_pelbo.h"
#include "hub_https.h"
#include "tools/file_formats.h"

namespace pelbo::hey_pelbo {

namespace fs = std::filesystem;

fs::path MODELS_DIR() { return program_paths().data_dir / "models"; }

fs::path model_path(const fs::path& models_dir) { return models_dir / MODEL_NAME; }

namespace {

struct Download {
  std::ofstream* out = nullptr;
  long long written = 0;
  bool too_big = false;
  std::stop_token stop;
  std::function<void()> on_start;  // once, with the first bytes of the model
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t total = size * n;
  if (d->on_start) {
    try {
      std::exchange(d->on_start, {})();
    } catch (...) {
    }
  }
  if (d->written + static_cast<long long>(total) > MODEL_MAX_BYTES) {
    d->too_big = true;
    return 0;
  }
  d->out->write(data, std::streamsize(total));
  if (!*d->out) return 0;
  d->written += static_cast<long long>(total);
  return total;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Download*>(user)->stop.stop_requested() ? 1 : 0;
}

void download(const std::string& url, const fs::path& part, const ModelOptions& options) {
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("can't write " + path_utf8(part));
  Download d;
  d.out = &out;
  d.stop = options.stop;
  d.on_start = options.on_loading;
  CURL* h = curl_easy_init();
  if (!h) throw std::runtime_error("could not start the download");
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = path_utf8(options.ca_file);
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  else curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  out.close();
  if (d.too_big) throw std::runtime_error("the model download is far larger than the model");
  if (rc != CURLE_OK) {
    if (options.stop.stop_requested()) throw std::runtime_error("stopped");
    throw std::runtime_error(trim(*errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc))));
  }
  if (!out) throw std::runtime_error("can't write " + path_utf8(part));
}

// An entry's place below `root`: drive letters, leading separators and "."
// or ".." components are dropped, so every entry stays inside.
fs::path entry_place(const fs::path& root, const std::string& name, size_t index) {
  std::vector<std::string> parts;
  for (std::string part : split(replace_all(name, "\\", "/"), '/')) {
    if (part.empty() || part == "." || part == "..") continue;
    if (parts.empty() && part.size() == 2 && part[1] == ':') continue;  // a drive letter
    parts.push_back(part);
  }
  if (parts.empty()) return root / ("entry-" + std::to_string(index));
  fs::path place = root;
  for (const std::string& part : parts) place /= utf8_path(part);
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) place /= "";
  return place;
}

void unpack(const fs::path& archive, const fs::path& models) {
  int code = 0;
  zip_t* z = zip_open(path_utf8(archive).c_str(), ZIP_RDONLY, &code);
  if (!z) throw std::runtime_error("the downloaded model isn't a valid zip file");
  const zip_int64_t count = zip_get_num_entries(z, 0);
  const fs::path staging = models / (".unpack-" + new_boundary().substr(9, 8));
  std::vector<fs::path> places;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(z, zip_uint64_t(i), 0);
    places.push_back(entry_place(staging, name ? name : "", size_t(i)));
  }
  zip_discard(z);

  std::error_code ec;
  fs::create_directories(staging, ec);
  file_formats::UnzipFailure failure = file_formats::UnzipFailure::none;
  const std::string error = file_formats::extract_zip(
      archive, places, {uint64_t(MODEL_UNPACKED_MAX_BYTES), uint64_t(MODEL_UNPACKED_MAX_BYTES), 1048576}, &failure);
  auto discard = [&] { fs::remove_all(staging, ec); };
  if (failure != file_formats::UnzipFailure::none) {
    discard();
    throw std::runtime_error(error.empty() ? "the downloaded model can't be unpacked" : error);
  }
  if (!fs::is_directory(staging / MODEL_NAME / "am", ec)) {
    discard();
    throw std::runtime_error("the downloaded archive holds no speech model");
  }
  // Everything moves into place; the model's folder last, so that a model
  // folder with "am" in it is always a whole one.
  for (const auto& entry : fs::directory_iterator(staging, ec)) {
    const fs::path name = entry.path().filename();
    if (name == MODEL_NAME) continue;
    fs::remove_all(models / name, ec);
    fs::rename(entry.path(), models / name, ec);
  }
  fs::remove_all(models / MODEL_NAME, ec);
  fs::rename(staging / MODEL_NAME, models / MODEL_NAME, ec);
  const std::error_code moved = ec;
  discard();
  if (moved) throw std::runtime_error("the model can't be put in place: " + moved.message());
}

}  // namespace

fs::path ensure_model(const ModelOptions& options) {
  const fs::path folder = model_path(options.models_dir);
  std::error_code ec;
  if (fs::is_directory(folder / "am", ec)) return folder;
  fs::create_directories(options.models_dir, ec);
  if (ec) throw std::runtime_error("can't make " + path_utf8(options.models_dir) + ": " + ec.message());
  std::string site = options.site;
  while (!site.empty() && site.back() == '/') site.pop_back();
  const fs::path part = options.models_dir / (std::string(MODEL_NAME) + ".zip.part");
  try {
    download(site + "/vosk/models/" + MODEL_NAME + ".zip", part, options);
    unpack(part, options.models_dir);
  } catch (...) {
    // A failed download leaves nothing behind; the next start fetches anew.
    fs::remove(part, ec);
    throw;
  }
  fs::remove(part, ec);
  return folder;
}

// ---------------------------------------------------------------------------
// The upload

namespace {

void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string wav_bytes(std::string_view pcm16) {
  const uint32_t data = uint32_t(pcm16.size() & ~size_t(1));
  std::string out = "RIFF";
  put_le(out, 36 + data, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);             // PCM
  put_le(out, 1, 2);             // one channel
  put_le(out, RATE, 4);
  put_le(out, RATE * 2, 4);      // bytes a second
  put_le(out, 2, 2);             // bytes a frame
  put_le(out, 16, 2);            // bits a sample
  out += "data";
  put_le(out, data, 4);
  out.append(pcm16.substr(0, data));
  return out;
}

std::string new_boundary() {
  unsigned char bytes[10];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random source for the upload");
  std::string out = "----pelbo";
  for (unsigned char b : bytes) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

std::string multipart_body(const std::string& boundary, std::string_view wav) {
  std::string body = "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"command.wav\"\r\n";
  body += "Content-Type: audio/wav\r\n\r\n";
  body.append(wav);
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

Json post_voice(std::string_view pcm16, const PostOptions& options) {
  const std::string boundary = new_boundary();
  hub_https::Connection connection = hub_https::connect(60, options.connect ? *options.connect : hub_https::ConnectOptions{});
  hub_https::Request request;
  request.method = "POST";
  request.path = connection.hub().base_path + "/api/v1/call/interact?session_id=" + percent_encode(options.session_id) +
                 (options.wake ? "&wake=1" : "");
  request.headers = hub_https::headers();
  request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  request.body = multipart_body(boundary, wav_bytes(pcm16));
  std::stop_token stop = options.stop;
  request.cancelled = [stop] { return stop.stop_requested(); };
  hub_https::Response response = connection.exchange(request);
  if (!response.reached) throw std::runtime_error(response.error);
  const std::string answered = "The hub answered " + std::to_string(response.status) + ".";
  std::optional<Json> reply = parse_json(response.body);
  if (!reply || !reply->is_object()) return Json{{"success", false}, {"error", answered}};
  if (response.status != 200 && !reply->contains("error")) (*reply)["error"] = answered;
  return *reply;
}

}  // namespace pelbo::hey_pelbo
